// dma.cpp -- TEMPORARY scaffold, replaced by the real model.
#include "machine/dma.h"
namespace pc {
bool Dma::readByte(int, uint8_t&) { return false; }
uint8_t Dma::in(uint16_t) { return 0xFF; }
void Dma::out(uint16_t, uint8_t) {}
}  // namespace pc
