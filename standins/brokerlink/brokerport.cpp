// A line owned by linebroker (see linebroker/lbclient.h).
#include "standins/brokerlink/line.h"

namespace brokerlink {
std::shared_ptr<SharedLine> openBrokerLine(int, std::uint32_t) { return nullptr; }
}  // namespace brokerlink
