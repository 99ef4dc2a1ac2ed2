// In-memory stand-in for the platform's stream sockets, linked into the fuzz targets in place
// of the real one: the core's socket layer and framing run unchanged, but every received byte
// comes from a feed the harness set, and every sent byte is kept for the harness to check.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net.h"

namespace memnet {

// The bytes that socket s hands out, at most chunk bytes per receive (0: no limit); after the
// last one the stream ends, so no read ever waits.
void feed(plat::sock_t s, const std::uint8_t* data, std::size_t n, std::size_t chunk = 0);
// A controller played by the harness: called with every whole PDU the core sends on s, it
// appends the bytes s hands out next (replies, unsolicited PDUs) to `in`.
using Responder = std::function<void(const std::uint8_t* pdu, std::size_t n, std::vector<std::uint8_t>& in)>;
void respond(plat::sock_t s, Responder r);
// Everything the core sent on s since it was created.
const std::vector<std::uint8_t>& sent(plat::sock_t s);
// Sockets created and not yet closed: a leaked descriptor shows here.
std::size_t openCount();

}  // namespace memnet
