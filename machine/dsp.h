// dsp.h -- the sound card's DSP at base 0x220 (8-bit DMA output on channel 1, IRQ 7).
//
// Ports (base+): 0x6 reset (1 then 0; 0xAA can be read about 20 us later), 0xA read
// data, 0xC write command/data (read: bit 7 busy), 0xE read-buffer status (bit 7
// data waiting; reading it acknowledges the 8-bit interrupt), 0xF 16-bit ack.
// Commands: 0x40 time constant (rate 1000000 / (256 - tc)), 0x48 block length - 1
// (low, high), 0x1C 8-bit auto-initialise output, 0x14 8-bit single-cycle output
// (length - 1, low, high), 0xD0 halt, 0xD4 continue, 0xDA leave auto-initialise
// after the current block, 0xD1/0xD3 speaker on/off, 0xD9 ignored, 0xE1 version.
//
// Playing: one byte is taken from the DMA channel every sample period; if the
// channel is masked the card waits. With the speaker off DMA and interrupts go on
// and the output is silence (0x80). At the end of every block the card raises its
// interrupt line; the line stays up until base+0xE is read, so a block that ends
// while the previous interrupt is unacknowledged raises no new request.
// The bytes played go to the audio sink, in order, at the card's rate.
#pragma once

#include <cstdint>
#include <deque>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/dma.h"
#include "machine/frame.h"
#include "machine/pic.h"

namespace pc {

class Dsp : public PortDevice {
 public:
  static constexpr uint16_t kBase = 0x220;
  static constexpr int kDmaChannel = 1;
  static constexpr int kIrq = 7;

  Dsp(Clock& clock, Pic& pic, Dma& dma);

  void setSink(AudioSink* sink) { sink_ = sink; }

  // State for tests.
  uint32_t rateHz() const;         // 1000000 / (256 - tc), rounded down
  uint8_t timeConstant() const { return timeConstant_; }
  uint16_t blockLength() const { return blockLength_; }  // length - 1, as programmed
  bool playing() const { return mode_ != Mode::Idle; }
  bool paused() const { return paused_; }
  bool speakerOn() const { return speaker_; }
  uint64_t bytesPlayed() const { return bytesPlayed_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  enum class Mode { Idle, Single, AutoInit };

  void command(uint8_t value);
  void catchUp(Nanos now);  // plays every sample period up to `now`
  void reschedule();
  void onEvent(Nanos due);

  Clock& clock_;
  Pic& pic_;
  Dma& dma_;
  Clock::Slot slot_;
  AudioSink* sink_ = nullptr;

  // Reset and the read buffer.
  bool inReset_ = false;
  Nanos readyAt_ = kNever;  // when the 0xAA of a reset becomes readable
  std::deque<uint8_t> readBuffer_;
  uint8_t lastRead_ = 0xFF;

  // Command parsing.
  uint8_t pendingCommand_ = 0;
  int argsWanted_ = 0;
  uint8_t args_[2] = {};
  int argsHave_ = 0;

  // Output.
  uint8_t timeConstant_ = 0;
  uint16_t blockLength_ = 0x7FF;
  Mode mode_ = Mode::Idle;
  bool paused_ = false;
  bool exitAutoInit_ = false;
  bool speaker_ = false;
  bool irqLine_ = false;
  uint32_t blockLeft_ = 0;   // bytes left in the current block
  Nanos nextSample_ = 0;     // time of the next sample period
  uint64_t bytesPlayed_ = 0;
};

}  // namespace pc
