// Connection and session: CMD_CONNECT, CMD_AUTH, CMD_EXIT, and the refusal of
// every other command while a terminal with a comm key awaits CMD_AUTH.
#include "platform/bytes.h"
#include "sim/families.h"
#include "wirecore/packet.h"

namespace vxsim::detail {

std::optional<Replies> SessionFamily::handle(const Request& request, Device& device) {
  const Personality personality = device.model.personality();
  auto& session = device.session;
  switch (request.code) {
    case CMD_CONNECT: {
      // Session ids start at firstSessionId and rise by one per connect. For example, 100 gives
      // 100, then 101, and so on. The cast wraps them at 16 bits.
      const auto id = static_cast<std::uint16_t>(personality.firstSessionId + session.connects++);
      session.id = id;
      // A comm key of 0 means no CMD_AUTH is needed.
      session.authenticated = personality.commKey == 0;
      return Replies{request.reply(personality.commKey == 0 ? CMD_ACK_OK : CMD_ACK_UNAUTH, id)};
    }
    case CMD_AUTH: {
      if (request.data.size() < 4) return Replies{request.reply(CMD_ACK_ERROR)};
      const std::uint32_t key = vxbytes::readU32(request.data.data());
      // The key is checked against the session id that the last CMD_CONNECT assigned. A failed
      // check also drops any earlier authentication.
      const bool ok = wire::authKeyMatches(key, personality.commKey, session.id);
      session.authenticated = ok;
      return Replies{request.reply(ok ? CMD_ACK_OK : CMD_ACK_ERROR)};
    }
    case CMD_EXIT:
      // With a comm key set, a later command needs a new CMD_AUTH.
      session.authenticated = personality.commKey == 0;
      return Replies{request.reply(CMD_ACK_OK)};
    default:
      // Other commands return nullopt for the other families, unless a keyed session is still
      // unauthenticated.
      if (personality.commKey != 0 && !session.authenticated) return Replies{request.reply(CMD_ACK_UNAUTH)};
      return std::nullopt;
  }
}

}  // namespace vxsim::detail
