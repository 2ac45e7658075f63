#pragma once
// The optional header band of printed pages and film pictures: the JPEG image
// "header.jpg" of the program folder, scaled to 5 % of the new height and centred at the
// top, with the page stretched below it into a picture 10 % taller.
#include <QImage>
#include <string>

namespace vrk {

// The header image's path: "header.jpg" in the program folder.
std::string PageHeaderFile();

// Puts the band above `page` when the header image exists and can be read; the page
// becomes W x (H x 110 / 100), the band (that height x 5 / 100) pixels high. False, with
// the page unchanged, when there is no header image.
bool AddPageHeader(QImage& page);

}  // namespace vrk
