#pragma once

namespace tolvarenzo::capture {

// Makes the document camera, crop and review screens known to storyboards (once).
void registerCaptureStoryboardClasses();

}  // namespace tolvarenzo::capture
