/*
 * Registers an operation that merges a signed-in client's own user name card into its stored
 * account, then answers the request with the resulting code.
 */
#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimService.h"

#include <json/json.h>

namespace nim {

namespace {

const char *const kUpdateMyCard = "nim_user_update_my_user_name_card";

void updateMyCard(NimContext &ctx, const NimRequest &req)
{
    NimClientState &client = *ctx.state().client(req.client);
    int code = req.result(kNIMResSuccess);
    UserNameCard card;
    // The checks run in order: an unparsable card is reported before a missing login, and a
    // missing login before a card for another account.
    if (code == kNIMResSuccess) {
        if (!UserNameCard::FromJsonValue(req.args["card"], &card))
            code = kNIMResBadParameter;
        else if (!client.online)
            code = kNIMResNotLoggedIn;
        else if (card.accid() != client.accid)
            code = kNIMResForbidden; // only the own card
    }
    if (code == kNIMResSuccess) {
        NimAccount &account = ctx.data().accounts[client.accid];
        account.accid = client.accid;
        // The stored card is keyed to the session's account before the merge.
        account.card.setAccid(client.accid);
        account.card.merge(card);
    }
    ctx.answer(req, ResCodeToJson(code));
}

} // namespace

void registerUserRules(NimService &service)
{
    NimOperation update;
    update.process = updateMyCard;
    service.addOperation(kUpdateMyCard, update);
}

} // namespace nim
