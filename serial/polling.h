#pragma once

#include <QString>

#include <cstdint>

constexpr int RxBufferSize = 1001;
constexpr std::uint32_t RxCapacity = 1000;

extern unsigned char RxBuffer[RxBufferSize];
extern std::uint32_t RxCount;
extern bool PollEnabled;

void ClearRxState();
// Moves waiting bytes into RxBuffer and appends their rendering to RxText.
void PollPort(QString &RxText, bool HexAll);
// The rendering of one byte in hex mode (HexAll) or text mode.
void RenderByte(QString &text, unsigned char byte, bool HexAll);
