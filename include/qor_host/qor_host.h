// Umbrella header of the qor_host client library.
#pragma once

#include "qor_host/types.h"
#include "qor_host/connection.h"
#include "qor_host/timeouts.h"
#include "qor_host/robot_types.h"
#include "qor_host/enums.h"
#include "qor_host/servo.h"
#include "qor_host/robot_state.h"
#include "qor_host/motion.h"
#include "qor_host/notifications.h"
#include "qor_host/frames.h"
#include "qor_host/global_data.h"
#include "qor_host/kinematics.h"
#include "qor_host/diagnostics.h"
#include "qor_host/instructions.h"
#include "qor_host/job_insert.h"
#include "qor_host/job.h"
