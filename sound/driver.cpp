// driver.cpp -- the Sound Blaster output driver: card reset and programming, the DMA
// buffer, and the interrupt handler that runs the sound system once per block.
#include "sound/driver.h"

#include "interrupts/pic.h"
#include "sound/mixing.h"
#include "sound/sb.h"
#include "sound/sequencer.h"
#include "sound/voice.h"

// Plays sound by letting DMA loop over a two-block buffer in DOS memory while the card interrupts
// after each block. InitSound resets the card, obtains the buffer, then programs the rate, the
// interrupt hook, the DSP and the DMA controller, in that order. From then on SoundInterrupt does
// the work, flipping halfOffset between 0 and blockSize and running the music and mixing steps.
// soundActive links the two: it is raised last on start and cleared first on stop.
uint16_t sampleRate;
uint8_t dmaChannel;
uint8_t interruptVector;
uint32_t blockSize;

volatile uint8_t soundActive;
uint32_t dmaAddress;
uint32_t halfOffset;
platform::Vector savedSoundVector;

namespace {

constexpr uint32_t kResetPolls = 65536;      // reads of the data port after a reset
constexpr uint32_t kResetDelayMs = 5;
constexpr uint32_t kTimeConstantBase = 1000000;  // the DSP's rate is 1000000 / (256 - tc)
constexpr uint16_t kDpmiAllocateDos = 0x0100;
constexpr uint32_t kParagraph = 16;
constexpr uint32_t kDmaPageBytes = 65536;    // the page register does not carry

uint16_t DspPort(uint16_t offset) { return static_cast<uint16_t>(basePort + offset); }

}  // namespace

// Returns 1 if the card answers the reset pulse in time; on 0 InitSound gives up early and leaves
// soundActive at 0.
uint8_t DspReset() {
  platform::PortWriteByte(DspPort(DSP_RESET), 1);
  platform::Delay(kResetDelayMs);
  platform::PortWriteByte(DspPort(DSP_RESET), 0);
  // Only an answer within the first 65,535 reads counts.
  for (uint32_t i = 1; i <= kResetPolls; ++i) {
    if (platform::PortReadByte(DspPort(DSP_READ_DATA)) == DSP_RESET_ANSWER) return i < kResetPolls ? 1 : 0;
  }
  return 0;
}

void SetTimeConstant() {
  // The values are discarded; the reads themselves acknowledge any pending 8-bit or 16-bit
  // interrupt.
  platform::PortReadByte(DspPort(DSP_READ_STATUS));
  platform::PortReadByte(DspPort(DSP_ACK_16BIT));
  // Only whole divisors can be played, so the rate is rounded and written back: a request of 11025
  // gives divisor 90, tc 166 and a sampleRate of 11111. sampleRate must not be zero on entry.
  const uint8_t tc = static_cast<uint8_t>(256 - kTimeConstantBase / sampleRate);
  sampleRate = static_cast<uint16_t>(kTimeConstantBase / (256u - tc));
  DspWrite(DSP_TIME_CONSTANT);
  DspWrite(tc);
}

void HaltOutput() {
  DspWrite(DSP_HALT_8BIT);
  DspWrite(DSP_EXIT_AUTO_16BIT);
  DspWrite(DSP_EXIT_AUTO_8BIT);
}

void HookSoundInterrupt(uint8_t on) {
  // Vectors 8 to 15 belong to IRQ 0 to 7 of the first interrupt controller, so vector 13 gives bit
  // 5, mask 0x20.
  const uint8_t bit = static_cast<uint8_t>(1u << (interruptVector - 8));
  uint8_t mask = platform::PortReadByte(PIC_MASK);
  // Vector and mask change with interrupts off, so none can arrive between the two steps.
  platform::DisableInterrupts();
  if (on) {
    savedSoundVector = platform::GetVector(interruptVector);
    platform::SetVector(interruptVector, platform::HandlerAddress(SoundInterrupt));
    mask = static_cast<uint8_t>(mask & ~bit);
  } else {
    platform::SetVector(interruptVector, savedSoundVector);
    mask = static_cast<uint8_t>(mask | bit);
  }
  platform::PortWriteByte(PIC_MASK, mask);
  platform::EnableInterrupts();
}

void StartAutoInit() {
  DspWrite(DSP_BLOCK_SIZE);
  // The DSP takes the length less one, low byte first: 370 samples are sent as 113, then 1 (369).
  DspWrite(static_cast<uint8_t>((blockSize - 1) % 256));
  DspWrite(static_cast<uint8_t>((blockSize - 1) / 256));
  DspWrite(DSP_AUTO_PLAY_8BIT);
}

void ProgramDma() {
  const uint8_t page = static_cast<uint8_t>(dmaAddress >> 16);
  const uint16_t offset = static_cast<uint16_t>(dmaAddress % kDmaPageBytes);
  // Covers both blocks, 739 for 370 samples, so one DMA loop spans two card interrupts.
  const uint16_t count = static_cast<uint16_t>(2 * blockSize - 1);
  const uint16_t addressPort = static_cast<uint16_t>(2 * dmaChannel);
  const uint16_t countPort = static_cast<uint16_t>(2 * dmaChannel + 1);
  // The channel stays masked until the last write below, so no transfer can start from
  // half-written registers.
  platform::PortWriteByte(DMA_SINGLE_MASK, static_cast<uint8_t>(dmaChannel + DMA_MASK_CHANNEL));
  // Resets the byte pointer, so the next write to a 16-bit register is taken as its low byte.
  platform::PortWriteByte(DMA_FLIP_FLOP, 0);
  platform::PortWriteByte(DMA_MODE, static_cast<uint8_t>(DMA_MODE_AUTO_PLAY + dmaChannel));
  platform::PortWriteByte(addressPort, static_cast<uint8_t>(offset));
  platform::PortWriteByte(addressPort, static_cast<uint8_t>(offset >> 8));
  platform::PortWriteByte(DMA_PAGE_PORTS[dmaChannel & 7], page);
  platform::PortWriteByte(countPort, static_cast<uint8_t>(count));
  platform::PortWriteByte(countPort, static_cast<uint8_t>(count >> 8));
  platform::PortWriteByte(DMA_SINGLE_MASK, dmaChannel);
}

void SpeakerOn() { DspWrite(DSP_SPEAKER_ON); }
void SpeakerOff() { DspWrite(DSP_SPEAKER_OFF); }
void ContinueOutput() { DspWrite(DSP_CONTINUE_8BIT); }

uint32_t AllocateDosMemory(int32_t bytes) {
  platform::DpmiRegisters r;
  r.eax = kDpmiAllocateDos;
  // DOS allocates in 16-byte paragraphs, so the size is rounded up: 740 bytes become 47
  // paragraphs. The segment that comes back, times 16, is the linear address; 0 means failure.
  r.ebx = static_cast<uint32_t>((bytes + 15) / 16);
  platform::Dpmi(r);
  if (r.carry) return 0;
  return (r.eax & 0xFFFF) * kParagraph;
}

void InitSound(uint8_t on) {
  if (!on) {
    if (!soundActive) return;
    // Cleared first, so an interrupt arriving during shutdown is acknowledged but mixes nothing.
    soundActive = 0;
    SpeakerOff();
    HaltOutput();
    HookSoundInterrupt(0);
    return;
  }
  soundActive = 0;
  platform::Print("SFX_INIT: Sound card initialisation\n");
  basePort = kSoundBasePort;
  dmaChannel = kSoundDmaChannel;
  interruptVector = kSoundVector;
  if (!DspReset()) return;
  blockSize = kBlockSamples;

  // A buffer whose 740 bytes would cross a 64 KiB page cannot be played: keep it
  // allocated (so DOS does not hand it out again) and ask for another.
  const uint32_t bytes = 2 * blockSize;
  uint32_t address;
  for (;;) {
    address = AllocateDosMemory(static_cast<int32_t>(bytes));
    if (address == 0) platform::AbnormalTermination();
    // With 740 bytes the offset may be at most 64795; a buffer at 64800 would run past 65536 and
    // is passed over. The loop ends with a fitting buffer or with termination when memory runs
    // out.
    if ((address & 0xFFFF) <= kDmaPageBytes - 1 - bytes) break;
  }
  // Playback starts before the first block is mixed, so the buffer must already hold silence.
  platform::FillMemory(platform::Linear(address, bytes), kSilenceByte, bytes);
  dmaAddress = address;
  sampleRate = kRequestedRate;
  halfOffset = 0;

  SetTimeConstant();
  HaltOutput();
  // Hooked before the card is started, so the first block interrupt finds its handler.
  HookSoundInterrupt(1);
  StartAutoInit();
  ProgramDma();
  ContinueOutput();
  SpeakerOn();
  soundActive = 1;
}

void SoundInterrupt() {
  platform::EnterHandler();
  platform::PortReadByte(DspPort(DSP_READ_STATUS));
  halfOffset = blockSize - halfOffset;
  if (soundActive) {
    MusicTick();
    RefreshAdvance();
    MixBlock();
    ConvertBlock();
    SlideVoices();
  }
  // Without this the controller would hold back further interrupts of this and lower priority, so
  // it is sent even when soundActive is 0.
  platform::PortWriteByte(PIC_COMMAND, PIC_EOI);
  platform::LeaveHandler();
}
