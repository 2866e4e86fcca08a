#include "foundation/FinderNameOrder.h"

#include <QString>

namespace tl {

int finderNameCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            QString da = a.mid(i, ei - i), db = b.mid(j, ej - j);
            while (da.size() > 1 && da[0] == u'0') da.remove(0, 1);
            while (db.size() > 1 && db[0] == u'0') db.remove(0, 1);
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db)) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c) return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    const int plain = a.compare(b);
    return plain < 0 ? -1 : plain > 0 ? 1 : 0;
}

int finderNameCompare(std::string_view a, std::string_view b) {
    return finderNameCompare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                             QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

}  // namespace tl
