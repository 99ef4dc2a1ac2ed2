// Internals of the front library: backend table, resolution, optical-link queries and probe.
#pragma once
#include <cstdint>

namespace front {

constexpr short kOk = 0;
constexpr short kNotPresent = 3;
constexpr short kNoDriver = -3;
constexpr short kNoFunction = -7;
constexpr short kBadHandle = -8;
constexpr short kNoLibrary = -15;

// ---- optical-link driver requests
enum class Request { NodeStatus, Attach, NodeCount, Attribute, ControllerType, NodeName, LinkStatus, Window };
std::uint32_t controlCode(Request r, bool ntGeneration);

struct NodeRecord {
    std::int32_t node;
    std::int32_t attribute;
    std::int32_t status;          // 0: no controller at that node
    std::int32_t controllerType;
    char name[20];
};

short cnc_rdnodecnt(std::int32_t* count);
short cnc_rdnoderec(std::int32_t node, NodeRecord* record);

std::uint32_t segmentedAddress(std::uint32_t segment, std::uint32_t offset);
std::uint32_t windowAddress(std::uint32_t segment, std::uint32_t base, std::uint32_t windowOffset);

// ---- series probe; the caller holds the backend lock
constexpr int kUndecided = -1;
short probeSeries(std::uint32_t node, int& seriesGroup);
// Group 0 or 1 for a series code and version, or -7 when no row serves it.
int classifySeries(std::uint16_t code, std::uint8_t version, bool simulator);

// ---- backend libraries
short resolveNetProc(const char* name, void*& slot);
short loadNetBackend();
short resolveNodeProc(std::uint32_t node, const char* name, void*& slot);
bool netBackendReady();
bool anyNodeBackendReady();

void processAttach();
void processDetach();

}  // namespace front
