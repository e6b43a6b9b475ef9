#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// A small element tree for the settings file: element names, attributes,
// text and child elements in document order. Comments and processing
// instructions are not kept.
struct XmlElement {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<XmlElement> children;

    XmlElement* child(const QString& childName);
    const XmlElement* child(const QString& childName) const;
    // The first child of that name, appended at the end when missing.
    XmlElement& ensureChild(const QString& childName);
};

// Parses a whole XML document; on failure answers nothing and sets error
// to the reader's message with its line.
std::optional<XmlElement> parseXml(const QByteArray& bytes, QString* error);

// Writes the document in ISO-8859-1: the header, one element per line,
// two spaces of indent per level, CR LF line ends, "<X/>" for an empty
// element. Characters beyond Latin-1 become character references.
QByteArray writeXml(const XmlElement& root);
