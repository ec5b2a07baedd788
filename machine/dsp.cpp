// dsp.cpp -- the sound card's DSP: reset, command stream and 8-bit DMA output.
#include "machine/dsp.h"

#include <algorithm>

namespace pc {

namespace {

// Data bytes that follow a command byte.
int dataBytes(uint8_t command) {
  switch (command) {
    case 0x10:  // direct output
    case 0x38:  // MIDI output
    case 0x40:  // time constant
    case 0xE0:  // identification
    case 0xE4:  // write test register
      return 1;
    case 0x14:  // 8-bit single-cycle output
    case 0x16:  // 2-bit ADPCM output
    case 0x17:
    case 0x24:  // 8-bit single-cycle input
    case 0x41:  // output rate
    case 0x42:  // input rate
    case 0x48:  // block length
    case 0x74:  // 4-bit ADPCM output
    case 0x75:
    case 0x76:  // 2.6-bit ADPCM output
    case 0x77:
    case 0x80:  // silence
      return 2;
    default:
      return 0;
  }
}

}  // namespace

Dsp::Dsp(Clock& clock, Pic& pic, Dma& dma) : clock_(clock), pic_(pic), dma_(dma) {
  slot_ = clock_.add("dsp", [this](Nanos due) { onEvent(due); });
  dma_.watch(
      kDmaChannel, [this] { catchUp(clock_.now()); }, [this] { reschedule(); });
}

Dsp::~Dsp() { dma_.watch(kDmaChannel, nullptr, nullptr); }

uint32_t Dsp::rateHz() const { return 1'000'000u / (256u - timeConstant_); }

void Dsp::update() {
  catchUp(clock_.now());
  reschedule();
}

// --- Ports -------------------------------------------------------------------

uint8_t Dsp::in(uint16_t port) {
  pollReady();
  switch (port) {
    case kReadDataPort:
      if (!readBuffer_.empty()) {
        lastRead_ = readBuffer_.front();
        readBuffer_.pop_front();
      }
      return lastRead_;
    case kWritePort: {
      bool busy = inReset_ || readyAt_ != kNever || clock_.now() < busyUntil_;
      return busy ? 0xFF : 0x7F;
    }
    case kReadStatusPort:
      irqLine_ = false;
      return readBuffer_.empty() ? 0x7F : 0xFF;
    default:  // base+0xF acknowledges a 16-bit interrupt, which this card never raises
      return 0xFF;
  }
}

Nanos Dsp::nextNewValue(uint16_t port, const ByteSet& seen) const {
  const Nanos now = clock_.now();
  const bool answerDue = readyAt_ != kNever && readyAt_ <= now;
  const bool answerComing = readyAt_ != kNever && readyAt_ > now;
  // The value a read returns now, the value it changes to and when (kNever: only a
  // port access changes it).
  uint8_t current, next;
  Nanos at = kNever;
  switch (port) {
    case kReadDataPort:
      if (!readBuffer_.empty() || answerDue) return 0;  // the read takes a byte
      current = lastRead_;
      next = kResetAnswer;
      if (answerComing) at = readyAt_;
      break;
    case kWritePort: {
      const bool busy = inReset_ || readyAt_ != kNever || now < busyUntil_;
      current = busy ? 0xFF : 0x7F;
      next = busy ? 0x7F : 0xFF;
      if (!inReset_ && busy) at = std::max(readyAt_ == kNever ? 0 : readyAt_, busyUntil_);
      break;
    }
    case kReadStatusPort:
      // The first read of a poll acknowledges the interrupt; the line rises again only
      // at a block end, an event, which the machine never skips.
      current = readBuffer_.empty() && !answerDue ? 0x7F : 0xFF;
      next = 0xFF;
      if (answerComing && readBuffer_.empty()) at = readyAt_;
      break;
    default:
      current = next = 0xFF;
      break;
  }
  if (!seen.test(current)) return 0;
  return seen.test(next) ? kNever : at;
}

void Dsp::out(uint16_t port, uint8_t value) {
  pollReady();
  if (port == kResetPort) {
    reset((value & 1) != 0);
  } else if (port == kWritePort) {
    write(value);
  }
}

void Dsp::pollReady() {
  if (readyAt_ != kNever && clock_.now() >= readyAt_) {
    readyAt_ = kNever;
    readBuffer_.push_back(kResetAnswer);
  }
}

void Dsp::reset(bool assert) {
  if (assert) {
    if (inReset_) return;
    catchUp(clock_.now());
    inReset_ = true;
    readyAt_ = kNever;
    readBuffer_.clear();
    lastRead_ = 0xFF;
    argsWanted_ = argsHave_ = 0;
    mode_ = Mode::Idle;
    paused_ = exitAutoInit_ = speaker_ = irqLine_ = false;
    blockLeft_ = 0;
    reschedule();
  } else if (inReset_) {
    inReset_ = false;
    readyAt_ = clock_.now() + kResetTime;
  }
}

void Dsp::write(uint8_t value) {
  if (inReset_ || readyAt_ != kNever) return;  // still resetting: the byte is lost
  busyUntil_ = clock_.now() + kBusyTime;
  if (argsWanted_ > argsHave_) {
    args_[argsHave_++] = value;
    if (argsHave_ == argsWanted_) command(pendingCommand_);
    return;
  }
  pendingCommand_ = value;
  argsWanted_ = dataBytes(value);
  argsHave_ = 0;
  if (argsWanted_ == 0) command(value);
}

void Dsp::command(uint8_t value) {
  argsWanted_ = argsHave_ = 0;
  catchUp(clock_.now());
  uint16_t word = static_cast<uint16_t>(args_[0] | (args_[1] << 8));
  switch (value) {
    case 0x40:
      timeConstant_ = args_[0];
      break;
    case 0x48:
      blockLength_ = word;
      break;
    case 0x1C:
      start(Mode::AutoInit, uint32_t{blockLength_} + 1);
      break;
    case 0x14:
      start(Mode::Single, uint32_t{word} + 1);
      break;
    case 0xD0:
      if (playing()) paused_ = true;
      break;
    case 0xD4:
      if (paused_) {
        paused_ = false;
        nextSample_ = clock_.now() + samplePeriod();
      }
      break;
    case 0xDA:
      if (mode_ == Mode::AutoInit) exitAutoInit_ = true;
      break;
    case 0xD1:
      speaker_ = true;
      break;
    case 0xD3:
      speaker_ = false;
      break;
    case 0xD8:
      readBuffer_.push_back(speaker_ ? 0xFF : 0x00);
      break;
    case 0xE0:
      readBuffer_.push_back(static_cast<uint8_t>(~args_[0]));
      break;
    case 0xE1:
      readBuffer_.push_back(kVersionMajor);
      readBuffer_.push_back(kVersionMinor);
      break;
    default:  // 0xD9 (16-bit output is not modelled) and everything else
      break;
  }
  reschedule();
}

void Dsp::start(Mode mode, uint32_t length) {
  mode_ = mode;
  blockLeft_ = length;
  paused_ = false;
  exitAutoInit_ = false;
  nextSample_ = clock_.now() + samplePeriod();
}

// --- Playing -----------------------------------------------------------------

void Dsp::catchUp(Nanos now) {
  if (mode_ == Mode::Idle || paused_) return;
  const Nanos period = samplePeriod();
  while (mode_ != Mode::Idle && nextSample_ <= now) {
    uint8_t byte;
    if (!dma_.readByte(kDmaChannel, byte)) {
      // Masked: nothing below unmasks it, so every period up to `now` goes by empty.
      flush();
      nextSample_ += ((now - nextSample_) / period + 1) * period;
      break;
    }
    if (pending_.empty()) pendingTime_ = nextSample_;
    pending_.push_back(speaker_ ? byte : kSilence);
    ++bytesPlayed_;
    nextSample_ += period;
    if (--blockLeft_ == 0) endBlock();
  }
  flush();
}

void Dsp::endBlock() {
  if (!irqLine_) {
    irqLine_ = true;
    pic_.request(kIrq);
  }
  if (mode_ == Mode::AutoInit && !exitAutoInit_) {
    blockLeft_ = uint32_t{blockLength_} + 1;
  } else {
    mode_ = Mode::Idle;
    exitAutoInit_ = false;
    paused_ = false;
  }
}

void Dsp::flush() {
  if (pending_.empty()) return;
  if (sink_) sink_->samples(pendingTime_, samplePeriod(), pending_.data(), pending_.size());
  pending_.clear();
}

void Dsp::reschedule() {
  if (mode_ == Mode::Idle || paused_ || dma_.channel(kDmaChannel).masked) {
    clock_.cancel(slot_);
    return;
  }
  clock_.schedule(slot_, nextSample_ + (blockLeft_ - 1) * samplePeriod());
}

void Dsp::onEvent(Nanos due) {
  catchUp(due);
  reschedule();
}

}  // namespace pc
