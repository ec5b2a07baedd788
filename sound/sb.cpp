// sb.cpp -- DspWrite: one byte to the DSP, polling its busy bit first.
#include "sound/sb.h"

#include "platform/platform.h"

uint16_t basePort;

namespace {

constexpr int kBusyPolls = 65535;  // tested reads of the busy bit before giving up

}  // namespace

void DspWrite(uint8_t value) {
  const uint16_t port = static_cast<uint16_t>(basePort + DSP_WRITE);
  for (int i = 0; i < kBusyPolls; ++i) {
    if ((platform::PortReadByte(port) & DSP_BUSY) == 0) {
      platform::PortWriteByte(port, value);
      return;
    }
  }
  platform::PortReadByte(port);  // the last read of the polling loop, whose result is not tested
}
