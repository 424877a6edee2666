/*
 * Writes an SVG document straight to the stream as calls arrive, keeping only the names of the
 * elements still open. The constructor opens the root through open(), so it lies at the bottom of
 * m_vOpen and the destructor's closing loop ends the document with it. The shape methods add their
 * geometry and go through element(), which shares start() with open(), so attribute values are
 * escaped in one place. The stream is held by reference and must outlive the writer.
 */
#include "report/output/SvgWriter.h"

#include "report/output/PlotScale.h"
#include "report/reading/DisplayText.h"

namespace velkor
{

tagSvgAttribute::tagSvgAttribute(const char* name, double value) : strName(name), strValue(number(value, 2)) {}

std::string svgText(const std::string& text)
{
    std::string escaped;
    size_t from = 0;
    // Splits at each newline before xmlText sees the text, as displayText inside it would turn
    // '\n' into U+FFFD. The reference is added after escaping, or its '&' would be escaped too:
    // "a\nb" gives "a&#10;b".
    for (size_t end = text.find('\n'); ; end = text.find('\n', from))
    {
        escaped += xmlText(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return escaped;
        escaped += "&#10;";
        from = end + 1;
    }
}

CSvgWriter::CSvgWriter(std::ostream& out, int width, int height, bool standalone, const SvgAttributes& attributes)
    : m_out(out)
{
    if (standalone)
        m_out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    SvgAttributes svg = {{"xmlns", "http://www.w3.org/2000/svg"},
                         {"width", width},
                         {"height", height},
                         {"viewBox", "0 0 " + std::to_string(width) + " " + std::to_string(height)}};
    if (standalone)
        svg.push_back({"font-family", "sans-serif"});
    // Nothing merges names given twice, so the caller's attributes must not repeat those above.
    svg.insert(svg.end(), attributes.begin(), attributes.end());
    open("svg", svg);
    // Drawn first, because later elements paint over earlier ones.
    if (standalone)
        element("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
}

CSvgWriter::~CSvgWriter()
{
    while (!m_vOpen.empty())
        close();
}

void CSvgWriter::start(const char* name, const SvgAttributes& attributes)
{
    m_out << '<' << name;
    for (const tagSvgAttribute& attribute : attributes)
        m_out << ' ' << attribute.strName << "=\"" << svgText(attribute.strValue) << '"';
}

void CSvgWriter::element(const char* name, const SvgAttributes& attributes, const std::string& text,
                         const std::string& title)
{
    start(name, attributes);
    if (text.empty() && title.empty())
    {
        m_out << "/>\n";
        return;
    }
    m_out << '>' << svgText(text);
    if (!title.empty())
        m_out << "<title>" << svgText(title) << "</title>";
    m_out << "</" << name << ">\n";
}

void CSvgWriter::open(const char* name, const SvgAttributes& attributes)
{
    start(name, attributes);
    m_out << ">\n";
    m_vOpen.push_back(name);
}

// Needs an open element: back() and pop_back() on an empty vector are undefined. Each call outside
// must match an open(), or it ends the root element early.
void CSvgWriter::close()
{
    m_out << "</" << m_vOpen.back() << ">\n";
    m_vOpen.pop_back();
}

void CSvgWriter::text(double x, double y, const std::string& content, SvgAttributes attributes)
{
    attributes.insert(attributes.end(), {{"x", x}, {"y", y}});
    element("text", attributes, content);
}

void CSvgWriter::line(double x1, double y1, double x2, double y2, SvgAttributes attributes)
{
    attributes.insert(attributes.end(), {{"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}});
    element("line", attributes);
}

void CSvgWriter::rect(double x, double y, double width, double height, SvgAttributes attributes,
                      const std::string& title)
{
    attributes.insert(attributes.end(), {{"x", x}, {"y", y}, {"width", width}, {"height", height}});
    element("rect", attributes, "", title);
}

void CSvgWriter::circle(double cx, double cy, double r, SvgAttributes attributes, const std::string& title)
{
    attributes.insert(attributes.end(), {{"cx", cx}, {"cy", cy}, {"r", r}});
    element("circle", attributes, "", title);
}

} // namespace velkor
