/*
 * Maps each challenge to the number stored in the passed list and to its title. The title always
 * goes through titleKey, so both name the same challenge.
 */
#include "liveness/DetectionOptionsInfo.h"

#include "liveness/Localized.h"

namespace tolvarenzo::liveness {

int stepCode(DetectionOptions option) {
    switch (option) {
        case DetectionOptions::singleFaceDetect:
            return 1;
        case DetectionOptions::blink:
            return 2;
        case DetectionOptions::lookLeft:
            return 3;
        case DetectionOptions::lookRight:
            return 4;
        case DetectionOptions::smile:
            return 5;
    }
    // Reached only for a value outside the five named cases. 0 is none of the codes 1 to 5, so
    // evaluate's passed-list check cannot match it.
    return 0;
}

const char* titleKey(DetectionOptions option) {
    switch (option) {
        case DetectionOptions::blink:
            return "Tolvarenzo_Step_Blink";
        case DetectionOptions::lookRight:
            return "Tolvarenzo_Step_LookRight";
        case DetectionOptions::lookLeft:
            return "Tolvarenzo_Step_LookLeft";
        case DetectionOptions::singleFaceDetect:
            return "Tolvarenzo_Step_OneFaceDetectOnly";
        case DetectionOptions::smile:
            return "Tolvarenzo_Step_Smile";
    }
    // A value outside the five cases gets the empty key.
    return "";
}

std::string title(DetectionOptions option) {
    return localized(titleKey(option));
}

}  // namespace tolvarenzo::liveness
