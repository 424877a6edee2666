#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velkor
{

// One attribute of an SVG element; its value is escaped when written.
struct tagSvgAttribute
{
    tagSvgAttribute(const char* name, std::string value) : strName(name), strValue(std::move(value)) {}
    tagSvgAttribute(const char* name, const char* value) : strName(name), strValue(value) {}
    // A coordinate or size: at most two decimals, trailing zeros dropped.
    tagSvgAttribute(const char* name, double value);
    tagSvgAttribute(const char* name, int value) : strName(name), strValue(std::to_string(value)) {}
    tagSvgAttribute(const char* name, long value) : strName(name), strValue(std::to_string(value)) {}
    tagSvgAttribute(const char* name, unsigned long value) : strName(name), strValue(std::to_string(value)) {}
    tagSvgAttribute(const char* name, unsigned long long value) : strName(name), strValue(std::to_string(value)) {}

    std::string strName;
    std::string strValue;
};
typedef std::vector<tagSvgAttribute> SvgAttributes;

// Text for SVG and HTML: every outside byte shown safely (displayText), the
// markup characters escaped, and each '\n' a character reference, so that a
// hover text keeps its lines wherever it stands.
std::string svgText(const std::string& text);

// Every plot's SVG, written through one place: the document's frame, its
// elements and groups, and the escaping of every value and text, so that no
// plot writes markup by hand.
class CSvgWriter
{
public:
    // A standalone file (the XML declaration, a white background, sans-serif)
    // or, inside a page, an <svg> element with `attributes`.
    CSvgWriter(std::ostream& out, int width, int height, bool standalone, const SvgAttributes& attributes = {});
    // Closes every group left open, then the document.
    ~CSvgWriter();
    CSvgWriter(const CSvgWriter&) = delete;
    CSvgWriter& operator=(const CSvgWriter&) = delete;

    // <name ...>text<title>title</title></name>, or <name .../> with neither.
    void element(const char* name, const SvgAttributes& attributes, const std::string& text = "",
                 const std::string& title = "");
    // A group or any element whose children follow, until close().
    void open(const char* name, const SvgAttributes& attributes);
    void close();

    // The common elements: the attributes given first (a class reads best
    // there), then the geometry.
    void text(double x, double y, const std::string& content, SvgAttributes attributes = {});
    void line(double x1, double y1, double x2, double y2, SvgAttributes attributes = {});
    void rect(double x, double y, double width, double height, SvgAttributes attributes = {},
              const std::string& title = "");
    void circle(double cx, double cy, double r, SvgAttributes attributes = {}, const std::string& title = "");

private:
    void start(const char* name, const SvgAttributes& attributes);

    std::ostream& m_out;
    std::vector<std::string> m_vOpen;
};

} // namespace velkor
