/*
 * Shows one user's picture and lets the signed-in user replace it. setUserId asks for the user's
 * record, and changeListenerCallback follows the answers: the record names an image, which is
 * loaded from the cache or downloaded, and the download's own answer then names the local file. A
 * click goes through the chooser to takePicture, which stores the new picture locally before it
 * hands the upload to the worker. Callbacks that may come late hold a weak reference, since the
 * box can be gone by then.
 */
#include "ui/store/UserImageBox.h"

#include "core/shared/MySharedData.h"
#include "core/shared/Notices.h"
#include "core/shared/SharedConstants.h"
#include "ui/store/StoreServices.h"
#include "ui/widgets/ColorShiftingComponent.h"
#include "ui/widgets/ImageDecoding.h"

namespace UserImageBoxImpl
{
const juce::String userInfoPath { "registration/get_user_info/" };
constexpr juce::uint32 emptyPictureColour = 0xff555555;

// Addresses are matched on the part before "?", so text inside a parameter cannot be mistaken for
// the path.
juce::String withoutParameters (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("?", false, false);
}
} // namespace UserImageBoxImpl

UserImageBox::UserImageBox (int)
    : sharedData (MySharedData::getInstance())
{
    client.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // userId starts at -1, so if the shared data returns -1 here, setUserId returns at once and
    // nothing is requested.
    setUserId (sharedData->getUserId());
}

UserImageBox::~UserImageBox()
{
    client.removeChangeListener (this);
}

juce::File UserImageBox::getProfileImageFile()
{
    return SharedConstants::settingsFolder().getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setUserId (int id)
{
    // Setting the same id again keeps the loaded picture and sends no new request.
    if (id == userId)
        return;
    userId = id;
    // A new image is made instead of painting over the old one, because copies of a juce::Image
    // share their pixels. The plain grey also keeps the former user's picture from showing under
    // the new id.
    picture = juce::Image (juce::Image::RGB, 200, 200, true);
    juce::Graphics (picture).fillAll (juce::Colour (UserImageBoxImpl::emptyPictureColour));
    client.requestUserInfo (id, false);
    repaint();
}

// A file that cannot be read leaves the current picture in place.
bool UserImageBox::loadPicture (const juce::File& file)
{
    const auto image = ImageDecoding::readCachedFile (file);
    if (! image.isValid())
        return false;
    picture = image;
    return true;
}

void UserImageBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = client.getResponses();
    // `answers` is a local copy of the list, so removing a response from the client does not
    // disturb this loop.
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        const auto address = UserImageBoxImpl::withoutParameters (answer.getAddress());
        if (address.contains (UserImageBoxImpl::userInfoPath))
        {
            const auto image = answer.tree.getProperty ("profile_image").toString();
            // A record without an image gives an empty File, which does not exist, so neither
            // branch below runs and the picture stays as it is.
            const auto cached = image.isEmpty() ? juce::File() : API_Adaptor::urlToLocalFile (image, false);
            if (cached.existsAsFile())
                loadPicture (cached);
            else if (image.isNotEmpty())
                client.downloadToCache (image);
        }
        else if (address.startsWith ("file"))
        {
            // This File constructor does not validate its text, so the line below requires an
            // absolute path and a known image extension before anything is loaded.
            const auto file = juce::File::createFileWithoutCheckingPath (answer.text);
            if (juce::File::isAbsolutePath (answer.text) && SharedConstants::imageFileExtensions().contains (file.getFileExtension(), true))
            {
                loadPicture (file);
                client.removeResponse (answer);
            }
        }
    }
    repaint();
}

void UserImageBox::mouseDown (const juce::MouseEvent&)
{
    // Only the picture of the signed-in user reacts to a click.
    if ((int) sharedData->getUserData().getProperty ("userId", 0) != userId)
        return;
    juce::WeakReference<UserImageBox> weakThis (this);
    // The choice comes back through a callback, which does nothing if the box has been deleted or
    // the chosen file is empty.
    StoreServices::chooseImage ([weakThis] (const juce::File& chosen)
                                {
                                    if (weakThis != nullptr && chosen != juce::File())
                                        weakThis->takePicture (chosen); });
}

bool UserImageBox::takePicture (const juce::File& chosen)
{
    if (! SharedConstants::imageFileExtensions().contains (chosen.getFileExtension(), true))
        return false;

    // The header is read first: a huge picture is refused before it is decoded.
    const auto size = ImageDecoding::statedSize (chosen);
    // A size of 0 means the header told nothing; such a file passes on to the decoder, which
    // decides whether it is an image.
    if (size.x > 0 && size.y > 0 && ! ImageDecoding::isAllowedSize (size))
    {
        showDisplayWindow ("Image Too Large");
        return false;
    }

    // Decoded before anything is touched: a file that does not decode changes nothing.
    const auto decoded = ImageDecoding::readFile (chosen);
    if (! decoded.isValid())
        return false;

    const auto side = juce::jmin (decoded.getWidth(), decoded.getHeight());
    // Cuts equal margins off the longer side: a 300 x 200 picture has side 200 and is taken from x
    // = 50, y = 0. Pictures smaller than the stored size are scaled up.
    const auto square = decoded.getClippedImage ({ (decoded.getWidth() - side) / 2, (decoded.getHeight() - side) / 2, side, side });
    const auto scaled = square.rescaled (storedSide, storedSide, juce::Graphics::mediumResamplingQuality);

    // Written aside and swapped in, so a failed write keeps the picture that was there.
    const auto target = getProfileImageFile();
    if (! target.getParentDirectory().createDirectory())
        return false;
    {
        // The temporary file deletes itself when this scope ends, so the early returns leave
        // nothing behind.
        juce::TemporaryFile temp (target);
        {
            // The stream has a scope of its own because the file must be closed before it can
            // replace the target; Windows does not allow an open file to be swapped in.
            juce::FileOutputStream out (temp.getFile(), writeBufferBytes);
            juce::JPEGImageFormat jpeg;
            if (! out.openedOk() || ! jpeg.writeImageToStream (scaled, out))
                return false;
            // Buffered bytes may reach the disk only now, so the status is checked after the
            // flush; a full disk could otherwise go unnoticed.
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        if (! temp.overwriteTargetFileWithTemporary())
            return false;
    }
    // The shown picture changes only once the file is in place, so screen and disk agree after a
    // failure as well.
    picture = scaled;
    repaint();

    // The upload waits for its answer, so it runs on the worker with a client of its own.
    ++uploads;
    juce::WeakReference<UserImageBox> weakThis (this);
    StoreServices::runInBackground ([target]
                                    {
                                        API_Adaptor uploader;
                                        uploader.uploadProfileImage (target); },
                                    [weakThis]
                                    {
                                        if (weakThis != nullptr)
                                        {
                                            --weakThis->uploads;
                                            weakThis->repaint();
                                        }
                                    });
    return true;
}

void UserImageBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
    if (userId != -1 && picture.isValid())
    {
        g.drawImageWithin (picture, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (13.0f);
        g.drawText ("add image", getLocalBounds(), juce::Justification::centred, true);
    }
    // Drawn after the picture, so the new image remains visible, dimmed, under the text.
    if (uploads > 0)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (getLocalBounds());
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (12.0f);
        g.drawText ("uploading...", getLocalBounds(), juce::Justification::centred, true);
    }
    juce::Rectangle<float> edge;
    drawLightEdge (g, *this, edge, 2.0f, 1.0f, false);
}
