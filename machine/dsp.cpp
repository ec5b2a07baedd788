// dsp.cpp -- TEMPORARY scaffold, replaced by the real model.
#include "machine/dsp.h"
namespace pc {
Dsp::Dsp(Clock& clock, Pic& pic, Dma& dma) : clock_(clock), pic_(pic), dma_(dma) { slot_ = clock_.add("dsp", [](Nanos) {}); }
uint8_t Dsp::in(uint16_t) { return 0xFF; }
void Dsp::out(uint16_t, uint8_t) {}
}  // namespace pc
