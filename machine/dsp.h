// dsp.h -- the sound card's DSP at base 0x220 (8-bit DMA output on channel 1, IRQ 7).
//
// Ports (base+): 0x6 reset (1 then 0; 0xAA can be read 20 us after the 0), 0xA read
// data, 0xC write command/data (read: bit 7 busy), 0xE read-buffer status (bit 7
// data waiting; reading it acknowledges the 8-bit interrupt), 0xF 16-bit ack.
// Commands: 0x40 time constant (rate 1000000 / (256 - tc)), 0x48 block length - 1
// (low, high), 0x1C 8-bit auto-initialise output, 0x14 8-bit single-cycle output
// (length - 1, low, high), 0xD0 halt, 0xD4 continue, 0xDA leave auto-initialise
// after the current block, 0xD1/0xD3 speaker on/off, 0xD8 speaker status, 0xD9
// ignored, 0xE0 identification (answers the inverted data byte), 0xE1 version
// (answers 2, 1). Other commands are taken and ignored, with the data bytes the
// known ones of the family carry, so the command stream stays in step.
//
// Reset: writing 1 stops output, turns the speaker off, drops the interrupt line and
// empties the read buffer; writing 0 then starts the 20 us the DSP needs, after
// which 0xAA waits in the read buffer. Until then base+0xC reads busy and bytes
// written to it are lost. Reading base+0xA with nothing waiting returns the last
// byte read, 0xFF since the last reset.
// Busy: bit 7 of base+0xC is set for 2 us after each byte written there. A byte
// written while busy is still taken (the model has no input limit).
//
// Playing: the sample period is exactly (256 - tc) us. An output command starts the
// sample clock; at the end of every period the card takes one byte from the DMA
// channel. If the channel is masked, that period goes by without a byte and without
// progress in the block. With the speaker off DMA and interrupts go on and the
// output is silence (0x80). At the end of every block the card raises its interrupt
// line; the line stays up until base+0xE is read, so a block that ends while the
// previous interrupt is unacknowledged raises no new request. 0xD0 stops the sample
// clock; 0xD4 restarts it, one period after the command. A new output command
// clears a halt and a pending leave-auto-initialise.
// The bytes played go to the audio sink, in order, at the card's rate, stamped with
// the machine time of their period's end.
//
// Timing is lazy: the card schedules only its block end on the clock, and takes the
// bytes due (reading them from memory) at that event, before any write to its
// ports or to its DMA channel's registers, and on update(). Reads of its ports take
// no bytes, so a block's bytes are read no earlier than its end event unless the
// program changes something first.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/dma.h"
#include "machine/frame.h"
#include "machine/pic.h"

namespace pc {

class Dsp : public PortDevice {
 public:
  static constexpr uint16_t kBase = 0x220;
  static constexpr uint16_t kResetPort = kBase + 0x6;
  static constexpr uint16_t kReadDataPort = kBase + 0xA;
  static constexpr uint16_t kWritePort = kBase + 0xC;
  static constexpr uint16_t kReadStatusPort = kBase + 0xE;
  static constexpr uint16_t kAck16Port = kBase + 0xF;
  static constexpr int kDmaChannel = 1;
  static constexpr int kIrq = 7;
  static constexpr uint8_t kResetAnswer = 0xAA;
  static constexpr uint8_t kSilence = 0x80;
  static constexpr Nanos kResetTime = 20'000;  // from the 0 at base+6 to the 0xAA
  static constexpr Nanos kBusyTime = 2'000;    // base+0xC bit 7 after each byte
  static constexpr uint8_t kVersionMajor = 2;
  static constexpr uint8_t kVersionMinor = 1;

  Dsp(Clock& clock, Pic& pic, Dma& dma);
  ~Dsp() override;
  Dsp(const Dsp&) = delete;
  Dsp& operator=(const Dsp&) = delete;

  void setSink(AudioSink* sink) { sink_ = sink; }

  // Plays every sample period up to now and hands the bytes to the sink (the card
  // otherwise does so only at its events and port writes). For the end of a run.
  void update();

  // State for tests.
  uint32_t rateHz() const;         // 1000000 / (256 - tc), rounded down
  Nanos samplePeriod() const { return Nanos{256u - timeConstant_} * 1000; }
  uint8_t timeConstant() const { return timeConstant_; }
  uint16_t blockLength() const { return blockLength_; }  // length - 1, as programmed
  bool playing() const { return mode_ != Mode::Idle; }
  bool autoInit() const { return mode_ == Mode::AutoInit; }
  bool paused() const { return paused_; }
  bool speakerOn() const { return speaker_; }
  bool interruptLine() const { return irqLine_; }
  uint64_t bytesPlayed() const { return bytesPlayed_; }  // as of the last catch-up

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  // Polls of the write status, the read-buffer status and the empty read buffer wait
  // for the reset's answer and the end of busy: those are the times their values change.
  Nanos nextNewValue(uint16_t port, const ByteSet& seen) const override;

 private:
  enum class Mode { Idle, Single, AutoInit };

  void reset(bool assert);
  void write(uint8_t value);
  void command(uint8_t value);
  void start(Mode mode, uint32_t length);
  void pollReady();
  void catchUp(Nanos now);  // plays every sample period up to `now`
  void endBlock();
  void flush();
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
  Nanos busyUntil_ = 0;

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
  Nanos nextSample_ = 0;     // end of the next sample period
  uint64_t bytesPlayed_ = 0;

  // Bytes played but not yet handed to the sink, and the time of the first.
  std::vector<uint8_t> pending_;
  Nanos pendingTime_ = 0;
};

}  // namespace pc
