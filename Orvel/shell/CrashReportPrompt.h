#pragma once

class QWidget;

// At start-up: when an earlier run left crash reports and they may be sent (analytics sending on,
// an upload address set), asks the user whether to send them; its details show, as plain text,
// exactly what would be sent. Sent reports and discarded ones are removed; the question does not
// come back for them.
class CrashReportPrompt {
public:
    CrashReportPrompt() = delete;

    static void offerIfAny(QWidget* parent);
};
