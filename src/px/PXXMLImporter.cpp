#include "px/PXXMLImporter.h"

#include <QXmlStreamReader>

namespace px {

PXXMLImporter PXXMLImporter::parseData(const std::vector<uint8_t>& data, const std::optional<std::set<std::string>>& keys) {
    PXXMLImporter importer;
    if (keys) importer.interestingKeys_ = *keys;
    importer.parseData(data);
    return importer;
}

void PXXMLImporter::parseData(const std::vector<uint8_t>& data) {
    items_.clear();
    QXmlStreamReader reader(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    reader.setNamespaceProcessing(false);
    std::optional<QString> keyInProgress;
    std::optional<QString> textInProgress;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // iXML needs no document type; refusing it keeps entity declarations out entirely.
            return;
        case QXmlStreamReader::StartElement:
            keyInProgress = reader.qualifiedName().toString();
            textInProgress = QString();
            break;
        case QXmlStreamReader::Characters:
            if (textInProgress && !reader.isCDATA()) textInProgress->append(reader.text());
            break;
        case QXmlStreamReader::EndElement: {
            const QString name = reader.qualifiedName().toString();
            if (keyInProgress && textInProgress && name == *keyInProgress) {
                const std::string key = name.toStdString();
                if (interestingKeys_.empty() || interestingKeys_.count(key)) items_[key] = textInProgress->toStdString();
            }
            keyInProgress.reset();
            textInProgress.reset();
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace px
