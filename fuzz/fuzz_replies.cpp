// The reply readers fed arbitrary, type-confused and deeply nested JSON. The first byte picks
// the reader, the next two its parameter (reply code, robot type + 2); the rest is the reply text.
//
// Each reader may only fail as it documents: false for text that is not JSON, a
// std::exception for members of other types or text nested too deeply (the library's callers
// turn both into -5), and with the caller's outputs left as they were when it throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "messaging/conveyor_replies.h"
#include "messaging/dh_param_reply.h"
#include "messaging/json_text.h"
#include "messaging/message_manager.h"
#include "messaging/remote_replies.h"
#include "messaging/vision_replies.h"

namespace {

// Runs a reader of the stored text; a reader that throws must leave `unchanged` true.
template <class Read, class Unchanged>
void readStored(MessageBaseStrategy& store, const std::string& text, Read&& read, Unchanged&& unchanged) {
    store.processingData(text);
    try {
        read();
    } catch (const std::exception&) {
        QOR_FUZZ_CHECK(unchanged());
    }
}

constexpr int kSentinel = 0x5EED;

// The remote-program readers: counts and lists keep their values when the reply is refused.
template <class Entry>
bool untouched(int count, const std::vector<Entry>& list) {
    return count == kSentinel && list.size() == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MessageManager replies;
    qor::fuzz::Bytes input(data, size);
    const unsigned reader = input.u8();
    const unsigned parameter = input.u16();
    const std::string text = input.rest();

    switch (reader % 10) {
        case 0:  // any reply store, the notification callback and the job-file name lists
            qor::fuzz::deliver(replies, parameter, text);
            break;
        case 1: {  // the kinematic parameters, by the layout of every robot type and beyond
            RecvDhParaState store;
            RobotDHParam param;
            param.L1 = kSentinel;
            const auto type = static_cast<RobotType>(static_cast<int>(parameter % 32) - 2);
            readStored(store, text, [&] { store.recvDHpara(type, param); }, [&] { return param.L1 == kSentinel; });
            break;
        }
        case 2: {
            RecvIoControl store;
            int count = kSentinel, trigger = kSentinel;
            RemoteControl control;
            std::vector<RemoteProgram> programs(3);
            readStored(store, text, [&] { store.receiveIoControl(count, trigger, control, programs); },
                       [&] { return untouched(count, programs) && trigger == kSentinel; });
            break;
        }
        case 3: {
            RecvIoRemoteTips store;
            int count = kSentinel, recover = kSentinel, recoverValue = kSentinel;
            std::vector<RemoteProgram> programs(3);
            readStored(store, text, [&] { store.receiveIoRemoteTips(count, recover, recoverValue, programs); },
                       [&] { return untouched(count, programs) && recover == kSentinel && recoverValue == kSentinel; });
            break;
        }
        case 4: {
            RecvRemoteProgram store;
            int count = kSentinel;
            std::vector<RemoteProgramSetting> settings(3);
            readStored(store, text, [&] { store.receiveRemotePrograms(count, settings); },
                       [&] { return untouched(count, settings); });
            break;
        }
        case 5: {
            RecvConveyorIdentificationParamter store;
            ConveyorIdentificationParams params;
            params.conveyorID = kSentinel;
            readStored(store, text, [&] { store.getConveyorIdentificationParamter(params); },
                       [&] { return params.conveyorID == kSentinel; });
            break;
        }
        case 6: {
            RecvVisionParameter store;
            VisionParam param;
            param.userCoordNum = kSentinel;
            readStored(store, text, [&] { store.getVisionParameter(param); },
                       [&] { return param.userCoordNum == kSentinel; });
            break;
        }
        case 7: {
            RecvVisionPositionParam store;
            VisionPositionParam param;
            param.protocol = kSentinel;
            readStored(store, text, [&] { store.getVisionPositionParam(param); },
                       [&] { return param.protocol == kSentinel; });
            break;
        }
        case 8: {
            RecvVisioCalibrateData store;
            VisionCalibrationData calibration;
            calibration.visionNum = kSentinel;
            readStored(store, text, [&] { store.getVisionCalibrateData(calibration); },
                       [&] { return calibration.visionNum == kSentinel; });
            break;
        }
        default: {  // the reply reader itself and the request writer on what it read
            Json::Value root;
            try {
                if (!qor::json::parse(text, root)) break;
            } catch (const Json::Exception&) {
                break;
            }
            std::string written;
            if (qor::json::writeRequest(root, written)) {
                Json::Value again;
                QOR_FUZZ_CHECK(qor::json::parse(written, again));
            }
            break;
        }
    }
    return 0;
}
