#include "liveness/ChallengeList.h"

#include <algorithm>

namespace tolvarenzo::liveness {

std::vector<DetectionOptions> arrangeChallenges(
    const std::optional<std::vector<DetectionOptions>>& hostList, std::optional<bool> sorted,
    std::mt19937& random) {
    std::vector<DetectionOptions> list;
    if (hostList) {
        for (auto option : *hostList) {
            // A challenge named twice would find its code already passed and never be
            // judged again, so the run could never end.
            if (std::find(list.begin(), list.end(), option) == list.end()) {
                list.push_back(option);
            }
        }
    }
    if (!sorted.value_or(false)) {
        std::shuffle(list.begin(), list.end(), random);
    }
    if (auto it = std::find(list.begin(), list.end(), DetectionOptions::singleFaceDetect);
        it != list.end()) {
        list.erase(it);
    }
    list.insert(list.begin(), DetectionOptions::singleFaceDetect);
    if (auto it = std::find(list.begin(), list.end(), DetectionOptions::smile); it != list.end()) {
        list.erase(it);
    }
    list.push_back(DetectionOptions::smile);
    return list;
}

}  // namespace tolvarenzo::liveness
