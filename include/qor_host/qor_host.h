// Umbrella header of the qor_host client library.
#pragma once

#include "qor_host/types.h"
#include "qor_host/connection.h"
#include "qor_host/robot_types.h"
#include "qor_host/servo.h"
#include "qor_host/notifications.h"
