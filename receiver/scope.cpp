// Phase scope.
#include "receiver/scope.h"

namespace kavel {

std::array<ScopePoint, 10> ScopeTrail{};
uint8_t ScopeIndex = 0;

void InitScope() {}
void PlotPhase(uint8_t) {}

}  // namespace kavel
