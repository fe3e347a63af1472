#pragma once

#include "link_console.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern std::int32_t ReplyTimeout;

// Sends one frame and waits for a reply of Expected bytes, logging both.
void Transact(LinkConsole &console, const QByteArray &frame, std::uint8_t Expected);
bool SendFrame(const QByteArray &frame);
bool WaitReply(std::uint8_t Expected, QString &RxText);
// "0x" and two upper-case hex digits and a blank for every byte.
QString HexList(const QByteArray &bytes);
