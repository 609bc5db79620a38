// A speaker that sounds nothing, for runs without an audio device.
#pragma once

#include "platform/platform.h"

namespace kavel {

class NullSpeaker : public Speaker {
 public:
  void Sound(uint16_t) override {}
  void NoSound() override {}
};

}  // namespace kavel
