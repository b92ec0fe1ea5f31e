#include "intents/SiriIntentError.h"

#include "intents/SiriText.h"

QString SiriIntentError::text() const
{
    switch (m_kind) {
    case Kind::failed:
        // With nothing to name (the model went away during the poll) the sentence ends after "connect".
        if (m_name && !m_name->isEmpty())
            return SiriText::withName(SiriText::failedNamed, *m_name);
        return SiriText::text(SiriText::failedUnnamed);
    case Kind::signedOut:
        return SiriText::text(SiriText::signedOut);
    case Kind::noServer:
        return SiriText::text(SiriText::noServer);
    case Kind::unknownLocation:
        return SiriText::text(SiriText::unknownLocation);
    }
    return {};
}
