/*
 * Turns the settings file's bytes into an XmlElement tree and back. parseXml builds the tree with
 * a stack of open elements, child and ensureChild find or add children by name, and writeXml
 * writes the tree recursively, escaping every name, attribute and text so that each output byte
 * fits the Latin-1 header it writes.
 */
#include "host/settings/xmltree.h"
#include <QXmlStreamReader>

XmlElement* XmlElement::child(const QString& childName) {
    for (XmlElement& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

const XmlElement* XmlElement::child(const QString& childName) const {
    // The const form reuses the non-const search, which only reads children.
    return const_cast<XmlElement*>(this)->child(childName);
}

XmlElement& XmlElement::ensureChild(const QString& childName) {
    if (XmlElement* c = child(childName)) return *c;
    // Appending may reallocate children, so a pointer or reference taken earlier from this
    // element's children no longer holds.
    children.push_back(XmlElement{childName, {}, {}, {}});
    return children.back();
}

std::optional<XmlElement> parseXml(const QByteArray& bytes, QString* error) {
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);  // prefixes and xmlns attributes stay as written
    std::vector<XmlElement> open;  // the path from the root to the current element
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlElement e{reader.qualifiedName().toString(), {}, {}, {}};
            for (const QXmlStreamAttribute& a : reader.attributes())
                e.attributes.append({a.qualifiedName().toString(), a.value().toString()});
            open.push_back(std::move(e));
            break;
        }
        case QXmlStreamReader::Characters:
            // Every run of characters goes to the innermost open element, including the indent
            // between child elements; writeElement drops the text of an element that has children.
            if (!open.empty()) open.back().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            XmlElement done = std::move(open.back());
            open.pop_back();
            // The element that closes with no element open around it is the root.
            if (open.empty()) root = std::move(done);
            else open.back().children.push_back(std::move(done));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() || !root) {
        if (error)
            *error = reader.hasError() ? QStringLiteral("regel %1: %2").arg(reader.lineNumber()).arg(reader.errorString())
                                       : QStringLiteral("geen element gevonden");
        return std::nullopt;
    }
    return root;
}

namespace {
bool allowedInXml(char32_t c) {
    // The XML 1.0 character ranges: surrogates, 0xFFFE, 0xFFFF and most controls below 0x20 are
    // left out.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes text for element content or a double-quoted attribute value.
// Line ends and tabs become references so the value survives the reader's
// normalisation and every element stays on one line; characters that
// XML 1.0 cannot carry at all are left out.
QByteArray escaped(const QString& text) {
    QByteArray out;
    for (char32_t c : text.toUcs4()) {
        if (!allowedInXml(c)) continue;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Tab, LF and CR become "&#9;", "&#10;" and "&#13;"; a character above Latin-1, such
            // as U+20AC, becomes "&#8364;"; a character from 0x20 to 0xFF is written as its single
            // byte.
            if (c < 0x20 || c > 0xFF) out += "&#" + QByteArray::number(uint(c)) + ';';
            else out += char(c);
        }
    }
    return out;
}

void writeElement(QByteArray& out, const XmlElement& e, int level) {
    const QByteArray indent(2 * level, ' ');
    const QByteArray name = escaped(e.name);
    out += indent + '<' + name;
    for (const auto& [key, value] : e.attributes) out += ' ' + escaped(key) + "=\"" + escaped(value) + '"';
    // Children win over text, so a parent's text is not written.
    if (!e.children.empty()) {
        out += ">\r\n";
        for (const XmlElement& c : e.children) writeElement(out, c, level + 1);
        out += indent + "</" + name + ">\r\n";
    } else if (e.text.isEmpty()) {
        out += "/>\r\n";
    } else {
        out += '>' + escaped(e.text) + "</" + name + ">\r\n";
    }
}
}  // namespace

QByteArray writeXml(const XmlElement& root) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    writeElement(out, root, 0);
    return out;
}
