/*
 * Feeds broken, mislabelled and oversized pictures to the widgets that show downloaded images, and
 * checks that they fall back to a placeholder and delete the cached file. Small builders make the
 * bytes, partly by encoding a sound picture and then cutting or altering it. The fixture's prepare
 * puts the bytes on the local service and, if asked, in the cache; a widget is then given the link
 * or file, and waitUntilGone pumps until nothing is left on disk. A second test shows that the
 * untouched pictures do decode, so the failures come from the damage and not from the encoder or
 * the reader.
 */
#include "AccountTestSupport.h"
#include "UiSnapshot.h"
#include "online/LibraryManager.h"
#include "ui/store/NewsList.h"
#include "ui/store/SearchCols.h"
#include "ui/store/UserImageBox.h"
#include "ui/widgets/ImageBox.h"

using namespace tamberlo::test;

namespace
{
// The size is given explicitly because picture data holds zero bytes.
std::string bytesOf (const juce::MemoryOutputStream& out)
{
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Takes the format as an rvalue so that callers can pass a temporary; writing is not a const
// operation. The gradient gives the encoder varied pixels to store, so half of the result really
// lacks part of the picture.
std::string encoded (juce::ImageFileFormat&& format)
{
    juce::Image image (juce::Image::RGB, 64, 48, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 64, 48, false));
    g.fillAll();
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return bytesOf (out);
}

// The CRC-32 that PNG uses, worked bit by bit from the lowest: it starts with all ones and is
// inverted at the end. The term 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is mixed in without a branch.
juce::uint32 crc (const juce::uint8* data, size_t size)
{
    juce::uint32 c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// PNG stores its numbers with the highest byte first, whatever the machine's own order: 60000 is
// 0xea60 and is written as 00 00 ea 60.
void appendBigEndian (std::string& s, juce::uint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += (char) ((v >> shift) & 0xff);
}

// The length counts the body alone, while the checksum covers the type and the body, hence the
// start taken after the length. For the empty IEND chunk the length is 0 and the checksum is that
// of its four letters.
void appendChunk (std::string& s, const char* type, const std::string& body)
{
    appendBigEndian (s, (juce::uint32) body.size());
    const auto start = s.size();
    s += type;
    s += body;
    appendBigEndian (s, crc (reinterpret_cast<const juce::uint8*> (s.data() + start), s.size() - start));
}

// A sound PNG apart from its size: 60000 x 60000 pixels, with a few bytes of image data.
std::string hugePng()
{
    // The checksums are right, so a reader is not turned away by a damaged chunk before it has to
    // deal with the size. The 3,600,000,000 pixels are more than a signed 32-bit number can count.
    std::string s ("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian (header, 60000);
    appendBigEndian (header, 60000);
    // The length 5 is needed: without it the string would end at the first zero byte and the
    // header would be too short.
    header += std::string ("\x08\x02\x00\x00\x00", 5);
    appendChunk (s, "IHDR", header);
    appendChunk (s, "IDAT", std::string ("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk (s, "IEND", {});
    return s;
}

// A whole JPEG whose frame header says 65000 x 65000.
std::string hugeJpeg()
{
    // The file stays complete apart from four changed bytes. Should the marker not be found, the
    // picture comes back unaltered.
    auto s = encoded (juce::JPEGImageFormat());
    // The search starts after the two bytes that open a JPEG, and the bound keeps i + 8, the last
    // byte written, inside the string.
    for (size_t i = 2; i + 9 < s.size(); ++i)
        if ((juce::uint8) s[i] == 0xff && (juce::uint8) s[i + 1] == 0xc0)
        {
            // Height and width follow each other from i + 5, two bytes each with the high one
            // first: 0xfde8 is 253 x 256 + 232 = 65000.
            s[i + 5] = s[i + 7] = (char) 0xfd;
            s[i + 6] = s[i + 8] = (char) 0xe8;
            break;
        }
    return s;
}

// "GIF89a" and then bytes of a fixed random sequence, 506 in all.
std::string gifNoise()
{
    // The signature is genuine, so a reader that goes by content takes the data for a GIF and
    // tries to decode the noise. The fixed seed makes a failure repeatable.
    std::string s ("GIF89a");
    juce::Random random (80);
    while (s.size() < 506)
        s += (char) random.nextInt (256);
    return s;
}

// One row of the table: what is wrong, for the trace; the file name used in the link and the
// cache; and the bytes that are served.
struct Hostile
{
    const char* what;
    const char* name;
    std::string bytes;
};

// The halves keep their beginnings intact, so the format is recognised and the trouble comes only
// in the middle of decoding. The last two rows are not pictures at all.
std::vector<Hostile> hostileImages()
{
    const auto png = encoded (juce::PNGImageFormat());
    const auto jpeg = encoded (juce::JPEGImageFormat());
    return {
        { "GIF noise named .jpg", "noise.jpg", gifNoise() },
        { "GIF noise named .png", "noise.png", gifNoise() },
        { "a PNG cut in half", "half.png", png.substr (0, png.size() / 2) },
        { "a JPEG cut in half", "half.jpg", jpeg.substr (0, jpeg.size() / 2) },
        { "a PNG of 60000 x 60000", "huge.png", hugePng() },
        { "a JPEG of 65000 x 65000", "huge.jpg", hugeJpeg() },
        { "an HTML page named .png", "page.png", "<html><body>Sign in</body></html>" },
        { "an empty file", "empty.png", "" },
    };
}

// Looks for opaque mid grey at (100, 100). The sound picture is 64 x 48, so even a half decoded
// one has no such pixel: outside an image getPixelAt gives a transparent colour and the answer is
// false.
bool isDefaultProfileGrey (const juce::Image& picture)
{
    return picture.isValid() && picture.getPixelAt (100, 100).getARGB() == 0xff555555;
}

class HostileImagesTest : public StoreTest
{
protected:
    // Where one picture lives: its link on the service, and the cache file that the link maps to.
    struct Place
    {
        juce::String link;
        juce::File file;
    };

    // The service answers the link with the bytes; from the cache, the file is there first.
    Place prepare (const Hostile& h, const std::string& folder, bool cached)
    {
        const auto path = "Media/hostile/" + folder + "/" + h.name;
        // The content type says PNG whatever the bytes are, so it gives the widgets no hint that
        // something is wrong.
        web.service.script (path, { h.bytes, 200, "image/png" });
        const auto link = web.link (path);
        const auto file = API_Adaptor::urlToLocalFile (link, false);
        file.getParentDirectory().createDirectory();
        // Removed in both cases, so a fresh run cannot find an earlier copy in the cache.
        file.deleteFile();
        // (replaceWithData deletes the file when given no bytes)
        if (cached)
            EXPECT_TRUE (h.bytes.empty() ? file.create().wasOk() : file.replaceWithData (h.bytes.data(), h.bytes.size()));
        return { link, file };
    }

    // Pumps until the file and its download are gone; true when both are.
    bool waitUntilGone (API_Adaptor& client, const juce::File& file)
    {
        // The file's absence alone proves little, as it is also absent before a download begins.
        // The client must therefore be idle too, and the ".tmp" file beside it gone. False means
        // the time limit passed.
        return pumpUntil ([&]
                          { return ! client.hasUnansweredRequests() && ! client.isDownloading() && ! file.exists()
                                   && ! file.getSiblingFile (file.getFileName() + ".tmp").exists(); },
                          slowWorkLimitMs);
    }

    // The service records paths without the part up to "/API/", so the link is cut there before it
    // is looked up.
    size_t hitsFor (const juce::String& link) const
    {
        return web.service.hitsTo (link.fromFirstOccurrenceOf ("/API/", false, false).toStdString()).size();
    }
};
} // namespace

// Whatever bytes a picture arrives as, every caller stays up, shows its placeholder, and the
// file leaves the cache, so the next start does not read it again.
TEST_F (HostileImagesTest, EveryCallerShowsItsPlaceholderAndDropsTheFile)
{
    signInAs (7);
    // A box that was given no picture shows what the placeholder looks like. It has the same 120 x
    // 60 size as the boxes under test, so their middle pixels can be compared.
    ImageBox untouched;
    untouched.setSize (120, 60);
    const auto placeholder = paintAndSnapshot (untouched, "ImageBox placeholder");

    // Numbers the folders, so each use has its own link and cache file. Otherwise a picture
    // dropped by one widget could change what the next one finds, and hits would be added
    // together.
    int n = 0;
    // Eight pictures, each fresh and from the cache, go through five places: 16 rounds and 80
    // numbered folders.
    for (const auto& h : hostileImages())
        for (const bool cached : { false, true })
        {
            const auto trace = std::string (h.what) + (cached ? ", from the cache" : ", fresh");
            SCOPED_TRACE (trace);
            web.service.clearHits();

            {
                SCOPED_TRACE ("image box");
                const auto [link, file] = prepare (h, "box" + std::to_string (++n), cached);
                ImageBox box;
                box.setSize (120, 60);
                box.setImageUrl (link);
                EXPECT_TRUE (waitUntilGone (box.client, file));
                // A cached picture is read from disk without asking the service, and finding it
                // bad does not set off a download in its place.
                EXPECT_EQ (hitsFor (link), cached ? 0u : 1u);
                EXPECT_FALSE (box.picture.isValid());
                const auto shown = paintAndSnapshot (box, "ImageBox hostile");
                EXPECT_TRUE (shown.getPixelAt (60, 30) == placeholder.getPixelAt (60, 30)) << "the placeholder";
            }
            {
                SCOPED_TRACE ("a cache file shown as a file");
                // Put in the cache in both rounds, since this way of setting a picture takes a
                // file and downloads nothing.
                const auto file = prepare (h, "file" + std::to_string (++n), true).file;
                ImageBox box;
                // Without the file there to begin with, its absence at the end would prove
                // nothing.
                ASSERT_TRUE (file.existsAsFile());
                // The file is read and judged inside this call, so the results are checked without
                // pumping.
                box.setImageFromFile (file);
                EXPECT_FALSE (box.picture.isValid());
                EXPECT_FALSE (file.exists());
            }
            {
                SCOPED_TRACE ("news list");
                const auto [link, file] = prepare (h, "news" + std::to_string (++n), cached);
                // The list learns of the picture through its own answer, so the link travels
                // inside the scripted news item.
                web.service.scriptJson ("marketing/get_news/", "[{\"headline\": \"H\", \"news_image\": \"" + link.toStdString() + "\"}]");
                NewsList news;
                news.setSize (380, 372);
                ASSERT_TRUE (pumpUntil ([&]
                                        { return news.rows.size() == 1; },
                                        slowWorkLimitMs));
                // The row's picture has its own client, and it is that one which has to become
                // idle.
                EXPECT_TRUE (waitUntilGone (news.rows[0]->picture.client, file));
                EXPECT_FALSE (news.rows[0]->picture.picture.isValid());
                paintAndSnapshot (news, "NewsList hostile picture");
            }
            {
                SCOPED_TRACE ("pack tile");
                const auto [link, file] = prepare (h, "tile" + std::to_string (++n), cached);
                juce::ValueTree pack ("pack");
                pack.setProperty ("name", "Hostile " + juce::String (n), nullptr).setProperty ("id", 900 + n, nullptr);
                pack.setProperty ("image_link", link, nullptr);
                SearchCols::PackColumn::PackItem tile (pack);
                tile.setSize (150, 200);
                // The tile downloads through the library's shared client, so the wait has to watch
                // that one.
                auto& library = shared->getLibraryManager().getWebClient();
                // Lets the tile's posted work run first; before that the client is idle and the
                // wait could end with nothing asked for.
                ASSERT_TRUE (pumpPostedCalls());
                EXPECT_TRUE (waitUntilGone (library, file));
                // Refreshed again, a tile that met a bad picture does not ask for it again.
                for (int refresh = 0; refresh < 3; ++refresh)
                {
                    tile.refreshUI();
                    ASSERT_TRUE (pumpPostedCalls());
                }
                // Gives a request repeated by mistake the time to reach the service before the
                // hits are counted.
                waitForQueue (library, web);
                EXPECT_TRUE (waitUntilGone (library, file));
                // At most one, because a fresh picture is fetched once while a cached one may need
                // no request. Three refreshes that each asked again would bring the count above
                // that.
                EXPECT_LE (hitsFor (link), 1u);
                EXPECT_FALSE (tile.image.isValid());
                paintAndSnapshot (tile, "PackItem hostile artwork");
            }
            {
                SCOPED_TRACE ("profile picture");
                const auto [link, file] = prepare (h, "profile" + std::to_string (++n), cached);
                // The box is not given the link directly: it finds it in the user's record, so two
                // answers are needed before a fresh picture arrives.
                web.service.scriptJson ("registration/get_user_info/", "{\"profile_image\": \"" + link.toStdString() + "\"}");
                UserImageBox box;
                box.setSize (80, 80);
                // The record's answer reaches the box on the message thread.
                if (! cached)
                    ASSERT_TRUE (pumpUntil ([this, l = link]
                                            { return hitsFor (l) > 0; },
                                            slowWorkLimitMs));
                // For a fresh picture the request has been seen by now. Without that earlier wait,
                // this one could succeed between the record's answer and the start of the
                // download.
                EXPECT_TRUE (waitUntilGone (box.client, file));
                EXPECT_TRUE (isDefaultProfileGrey (box.picture));
                paintAndSnapshot (box, "UserImageBox hostile picture");
            }
        }
}

// Decoded through the same reader, the whole pictures the test starts from do show.
TEST_F (HostileImagesTest, TheSoundPicturesBehindTheTableDecode)
{
    // Placed in the downloads folder like the cached pictures, so the box treats these files in
    // the same way as the bad ones.
    const auto folder = SharedConstants::userDownloadsFolder().getChildFile ("sound");
    folder.createDirectory();
    for (const auto& [name, bytes] : { std::pair<const char*, std::string> { "whole.png", encoded (juce::PNGImageFormat()) },
                                       std::pair<const char*, std::string> { "whole.jpg", encoded (juce::JPEGImageFormat()) } })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        ImageBox box;
        box.setImageFromFile (file);
        ASSERT_TRUE (box.picture.isValid());
        EXPECT_EQ (box.picture.getWidth(), 64);
        EXPECT_EQ (box.picture.getHeight(), 48);
        // Deletion is for pictures that fail to decode; a sound file must stay in the cache.
        EXPECT_TRUE (file.existsAsFile());
    }
    folder.deleteRecursively();
}
