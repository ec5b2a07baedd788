// driver.h -- the Sound Blaster output driver: 8-bit mono at 22222 Hz from a 740-byte
// DMA buffer in DOS memory that channel 1 reads over and over; the DSP interrupts
// (IRQ 7, vector 0x0F) after each 370-byte half, and the handler runs one block of
// the sound system into the half the card has just begun to play.
//
// Start-up calls InitSound(1) right after the keyboard handler goes in; shutdown
// calls InitSound(0) after the text mode is back. Without a card (no 0xAA after the
// reset) InitSound(1) prints its line and leaves the driver off: nothing is hooked,
// sampleRate and blockSize stay 0, and the sound system never runs.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// 8237 DMA controller (the first one, channels 0..3).
inline constexpr uint16_t DMA_SINGLE_MASK = 0x0A;  // bits 0..1 channel, bit 2 set = mask
inline constexpr uint16_t DMA_MODE = 0x0B;
inline constexpr uint16_t DMA_FLIP_FLOP = 0x0C;    // any write: the next byte is the low one
inline constexpr uint8_t DMA_MASK_CHANNEL = 0x04;
// Single transfer, address increment, auto-initialise, read (memory to card); + channel.
inline constexpr uint8_t DMA_MODE_AUTO_PLAY = 0x58;
// Page registers (address bits 16..23) of channels 0..7.
inline constexpr uint16_t DMA_PAGE_PORTS[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// DSP commands.
inline constexpr uint8_t DSP_TIME_CONSTANT = 0x40;   // + the time constant
inline constexpr uint8_t DSP_BLOCK_SIZE = 0x48;      // + (block bytes - 1) low, high
inline constexpr uint8_t DSP_AUTO_PLAY_8BIT = 0x1C;  // start 8-bit auto-initialise output
inline constexpr uint8_t DSP_HALT_8BIT = 0xD0;
inline constexpr uint8_t DSP_EXIT_AUTO_16BIT = 0xD9;
inline constexpr uint8_t DSP_EXIT_AUTO_8BIT = 0xDA;
inline constexpr uint8_t DSP_CONTINUE_8BIT = 0xD4;
inline constexpr uint8_t DSP_SPEAKER_ON = 0xD1;
inline constexpr uint8_t DSP_SPEAKER_OFF = 0xD3;
inline constexpr uint8_t DSP_RESET_ANSWER = 0xAA;

inline constexpr uint16_t kSoundBasePort = 0x220;
inline constexpr uint8_t kSoundDmaChannel = 1;
inline constexpr uint8_t kSoundVector = 0x0F;       // IRQ 7 on the master 8259
inline constexpr uint16_t kRequestedRate = 22222;   // Hz
inline constexpr uint32_t kDmaBufferBytes = 740;    // two halves of one block each

// Settings, written by InitSound(1).
extern uint16_t sampleRate;       // Hz the card runs at (22222); 0 until a card answered
extern uint8_t dmaChannel;
extern uint8_t interruptVector;
extern uint32_t blockSize;        // bytes per buffer half and per DSP block (370); 0 without a card

// Driver state.
extern volatile uint8_t soundActive;  // 1 while the driver runs; the handler mixes only then
extern uint32_t dmaAddress;           // linear address of the DmaBuffer (segment * 16)
extern uint32_t halfOffset;           // 0 or blockSize: the half the current block fills
extern platform::Vector savedSoundVector;

// on (1): reset the card, allocate and silence the buffer, program the DSP and the
// DMA channel, hook IRQ 7, start playing. Ends the program through abnormal
// termination when DOS has no memory for the buffer. Always sets everything up
// again, also when the driver already runs.
// off (0): speaker off, output halted, the old handler back and IRQ 7 masked; the
// DMA channel is left as it is and the buffer stays allocated. Nothing when off.
void InitSound(uint8_t on);
// The handler of vector 0x0F: acknowledges the DSP, flips halfOffset, runs one block
// of the sound system when soundActive is set, ends the interrupt.
void SoundInterrupt();

// 1 when the DSP answered its reset with 0xAA within 65,535 reads, else 0.
uint8_t DspReset();
// Programs the rate the card can give nearest to sampleRate and stores that rate.
void SetTimeConstant();
void HaltOutput();
// on (1): save vector 0x0F, install SoundInterrupt, unmask IRQ 7; off (0): put the
// saved handler back and mask IRQ 7.
void HookSoundInterrupt(uint8_t on);
// The DSP's block size (an interrupt every blockSize bytes) and auto-initialise output.
void StartAutoInit();
// DMA channel dmaChannel: auto-initialising playback of the whole DmaBuffer.
void ProgramDma();
void SpeakerOn();
void SpeakerOff();
void ContinueOutput();
// A DOS memory block of at least `bytes` (whole paragraphs, rounded down as
// (bytes + 15) / 16) through DPMI 0x0100: its linear address, or 0 on failure.
uint32_t AllocateDosMemory(int32_t bytes);
