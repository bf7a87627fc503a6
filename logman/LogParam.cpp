// Module parameters.
#include "logman/LogParam.h"

namespace vek::log {

namespace {
// Numbers each CLogParam from a process-wide counter and fills its unset settings from another
// one; relaxed order is enough because an id only has to be distinct.
std::atomic<uint32_t> g_nextParamId{0};
}  // namespace

CLogParam::CLogParam()
    : id(g_nextParamId.fetch_add(1, std::memory_order_relaxed)), lock(std::make_shared<CModuleLock>()) {}

void CLogParam::FillFrom(const CLogParam& from) {
  auto fill = [](std::atomic<uint32_t>& field, const std::atomic<uint32_t>& source) {
    // A level of 4 stays 4, while 0 takes the source's value.
    if (field.load(std::memory_order_relaxed) == 0) field.store(source.load(std::memory_order_relaxed));
  };
  fill(state, from.state);
  fill(output, from.output);
  fill(level, from.level);
  fill(assertState, from.assertState);
  if (format.empty()) format = from.format;
}

}  // namespace vek::log
