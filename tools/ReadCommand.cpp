#include "Commands.h"
#include "Session.h"

#include <cstdio>

namespace {

void printValues(const Address &a, const ReadResult &r)
{
    for (int i = 0; i < a.count; ++i) {
        QString line = QStringLiteral("%1 = %2").arg(a.registerName(i),
                                                     formatValue(*a.info, valueAt(*a.info, r.bytes, i)));
        if (!a.name.isEmpty())
            line += QStringLiteral("   %1").arg(a.name);
        std::printf("%s\n", line.toUtf8().constData());
    }
}

}  // namespace

int runRead(const HostOptions &options)
{
    Session s(options);
    QList<Address> list;
    int rc = s.loadDriver();
    if (rc == exitcode::Ok)
        rc = s.addresses(options.items, &list);
    if (rc == exitcode::Ok)
        rc = s.openLine();
    if (rc != exitcode::Ok)
        return rc;

    QList<ReadResult> results;
    rc = s.readOnce(list, &results);
    if (rc == exitcode::Ok) {
        for (int i = 0; i < list.size(); ++i) {
            const ReadResult &r = results.at(i);
            if (r.ok) {
                printValues(list.at(i), r);
            } else {
                complain(QStringLiteral("%1: not read: %2")
                             .arg(list.at(i).text, failureWords(s.driver, r.code, r.nak)));
                rc = exitcode::Failed;
            }
        }
    }
    std::fflush(stdout);
    s.printSummary();
    return rc;
}
