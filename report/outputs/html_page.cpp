// The report pages' shared frame: escaping, the inline style and the inline script.
#include "outputs/html_page.h"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include "outputs/whole_file.h"

namespace {

// These are the styles every page shares. The "warnings" boxes mark listed messages, and "facts"
// lays out a two-column grid of terms. The th[aria-sort] rules draw the up or down arrow that the
// script sets on the sorted column. ".tip" and ".hover" style the tooltip and the guide line the
// script adds to each chart.
const char* const style = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #1b1b1b; margin: 0; background: #fafafa; }
main { max-width: 1200px; margin: 0 auto; padding: 16px 24px 48px; }
h1 { font-size: 22px; margin: 8px 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ddd; padding-bottom: 4px; }
.warnings { list-style: none; padding: 0; margin: 12px 0; }
.warnings li { background: #fff4e5; border-left: 5px solid #d55e00; padding: 6px 10px;
  margin: 4px 0; }
.warnings li.error { background: #fdecea; border-left-color: #b00020; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; margin: 8px 0; }
dl.facts dt { color: #555; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.scroll { max-height: 70vh; overflow: auto; border: 1px solid #ddd; background: #fff; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: 3px 8px; text-align: right; white-space: nowrap; border-bottom: 1px solid #eee; }
th { position: sticky; top: 0; background: #f0f0f0; cursor: pointer; user-select: none; }
th.text, td.text { text-align: left; }
th[aria-sort=ascending]::after { content: " \25B2"; }
th[aria-sort=descending]::after { content: " \25BC"; }
tr.incomplete td { background: #fff4e5; }
figure.chart { margin: 12px 0; background: #fff; border: 1px solid #ddd; position: relative; }
figure.chart svg { width: 100%; height: auto; display: block; font-size: 12px; }
.chart .title { font-size: 14px; font-weight: 600; }
.chart .grid line { stroke: #e6e6e6; }
.chart .grid text { fill: #555; }
.chart .frame { fill: none; stroke: #999; }
.chart path.line { fill: none; }
.chart .hover line { stroke: #888; stroke-dasharray: 3 3; }
.tip { position: absolute; pointer-events: none; background: rgba(255,255,255,.96);
  border: 1px solid #999; padding: 4px 8px; font-size: 12px; white-space: pre; display: none; }
.shots { display: flex; flex-wrap: wrap; gap: 12px; }
.shots figure { margin: 0; }
.shots img { width: 280px; height: auto; border: 1px solid #ccc; }
.muted { color: #666; }
)";

const char* const script = R"(
"use strict";
function sortBy(table, column, th) {
  const body = table.tBodies[0];
  const ascending = th.getAttribute("aria-sort") !== "ascending";
  for (const other of table.tHead.rows[0].cells) other.removeAttribute("aria-sort");
  th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
  const key = row => row.cells[column].textContent;
  const rows = Array.from(body.rows);
  rows.sort((a, b) => {
    const x = key(a), y = key(b), nx = Number(x), ny = Number(y);
    const bothNumbers = x !== "-" && y !== "-" && !isNaN(nx) && !isNaN(ny);
    let order = bothNumbers ? nx - ny : x === "-" ? 1 : y === "-" ? -1 : x.localeCompare(y);
    return ascending ? order : -order;
  });
  body.append(...rows);
}
for (const table of document.querySelectorAll("table.sortable")) {
  Array.from(table.tHead.rows[0].cells).forEach((th, column) =>
    th.addEventListener("click", () => sortBy(table, column, th)));
}
function scaled(axis, v) { return axis[2] ? Math.log10(v) : v; }
function nearest(points, x) {
  let best = null;
  for (const p of points) if (best === null || Math.abs(p[0] - x) < Math.abs(best[0] - x)) best = p;
  return best;
}
for (const figure of document.querySelectorAll("figure.chart")) {
  const source = figure.querySelector("script.chart-data");
  const svg = figure.querySelector("svg");
  if (!source || !svg) continue;
  const data = JSON.parse(source.textContent);
  const tip = document.createElement("div");
  tip.className = "tip";
  figure.appendChild(tip);
  const hover = svg.querySelector("g.hover");
  const [left, top, width, height] = data.box;
  const toX = v => left + (scaled(data.x, v) - scaled(data.x, data.x[0])) /
    (scaled(data.x, data.x[1]) - scaled(data.x, data.x[0])) * width;
  svg.addEventListener("mousemove", event => {
    const point = svg.createSVGPoint();
    point.x = event.clientX; point.y = event.clientY;
    const at = point.matrixTransform(svg.getScreenCTM().inverse());
    if (at.x < left || at.x > left + width || at.y < top || at.y > top + height) {
      tip.style.display = "none"; hover.innerHTML = ""; return;
    }
    const t = (at.x - left) / width;
    const lo = scaled(data.x, data.x[0]), hi = scaled(data.x, data.x[1]);
    const x = data.x[2] ? Math.pow(10, lo + t * (hi - lo)) : lo + t * (hi - lo);
    let lines = [], shownX = null;
    for (const series of data.series) {
      const p = nearest(series.points || series.band, x);
      if (!p) continue;
      if (shownX === null || Math.abs(toX(p[0]) - at.x) < Math.abs(toX(shownX) - at.x)) shownX = p[0];
    }
    for (const series of data.series) {
      const p = (series.points || series.band).find(q => q[0] === shownX);
      if (p) lines.push(series.name + ": " + (series.band ? p[1] + " \u2013 " + p[2] : p[1]));
    }
    if (shownX === null) return;
    tip.textContent = "x = " + shownX + "\n" + lines.join("\n");
    tip.style.display = "block";
    const box = figure.getBoundingClientRect();
    tip.style.left = Math.min(event.clientX - box.left + 14, box.width - tip.offsetWidth - 4) + "px";
    tip.style.top = (event.clientY - box.top + 14) + "px";
    const px = toX(shownX);
    hover.innerHTML = '<line x1="' + px + '" x2="' + px + '" y1="' + top + '" y2="' + (top + height) + '"/>';
  });
  svg.addEventListener("mouseleave", () => { tip.style.display = "none"; hover.innerHTML = ""; });
}
)";

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    // The lead byte sets the length: below 0x80 is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A continuation byte or any other lead gives 0. Each following byte must be of the form
    // 10xxxxxx, and a sequence cut off by the end of the text gives 0. For example, C3 A9 gives 2.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((byte(i + k) >> 6) != 2) return 0;
    return n;
}

}  // namespace

// A byte that starts no valid sequence becomes U+FFFD and only that one byte is consumed, so the
// next byte is tried afresh. The special characters are all single bytes and are only ever met as
// lead bytes. Both quote kinds are escaped, so the result can go inside attribute values as well
// as text.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

// The charset matches the UTF-8 that htmlEscaped produces. The policy allows inline style and
// script only, and images only from data: URIs, so every picture must be embedded in the page.
std::string pageStart(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           // Nothing may leave the file: no fetch, no frame, no form target.
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
           "<title>" +
           htmlEscaped(title) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n<main>\n";
}

// Closes the main that pageStart opened, and places the script after all the content it looks up.
std::string pageEnd() { return std::string("</main>\n<script>") + script + "</script>\n</body>\n</html>\n"; }

// transform_width regroups the bytes into 6-bit units, and base64_from_binary maps each unit to a
// character. The '=' padding is appended separately: 5 bytes give (3 − 2) % 3 = 1 '=', and 6 bytes
// give none.
std::string base64Of(const std::string& bytes) {
    using namespace boost::archive::iterators;
    using Encoder = base64_from_binary<transform_width<std::string::const_iterator, 6, 8>>;
    std::string out(Encoder(bytes.begin()), Encoder(bytes.end()));
    out.append((3 - bytes.size() % 3) % 3, '=');
    return out;
}

// The whole page is handed over in one call, and writeWholeFile's result is passed straight back.
std::optional<std::string> writePage(const std::string& page, const std::string& path) {
    return writeWholeFile(path, page);
}
