// Feeds arbitrary bytes, as the body of a reply with and without an HTTP response, to the readers
// of the account calls around mailed codes (code check, expected result, account code, change of
// address). None may crash; a success must carry what its reader promises.
#include "accounts/AccountEmail.h"
#include "accounts/AccountRestore.h"

#include "platform/Keychain.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A code check's reply may carry a two-factor token: it goes to a keychain in memory.
    static platform::InMemoryKeychain keychain;
    platform::Keychain::setShared(&keychain);

    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const std::optional<int> status : {std::optional<int>(200), std::optional<int>()}) {
        DataReply reply;
        reply.status = status;
        reply.body = body;

        const Response<SignedInAccount> account = LiveAccountRestoreService::signedIn(reply);
        if (account.isSuccess() && account.value().passwordTicket && account.value().passwordTicket->isEmpty())
            std::abort();
        LiveAccountRestoreService::result(QStringLiteral("changed"), reply);

        const Response<AccountCodeAnswer> code = LiveAccountEmailService::accountCode(reply);
        if (code.isSuccess() && code.value().kind == AccountCodeAnswer::Kind::codeSent && code.value().ticket.isEmpty())
            std::abort();
        LiveAccountEmailService::changeRequested(reply, QStringLiteral("a@b.cd"));
    }
    return 0;
}
