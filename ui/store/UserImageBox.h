#pragma once

#include "online/API_Adaptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** The profile picture of one user id: fetched with the user's record from the media cache or
    the web service; the signed-in user may click it to pick a new picture, which is cropped to
    its centred square, stored as an 80 x 80 JPEG and uploaded. Message thread only; the upload
    runs on the store pages' worker.
*/
class UserImageBox : public juce::Component,
                     public juce::ChangeListener
{
public:
    static constexpr int storedSide = 80;
    static constexpr int writeBufferBytes = 16384;

    /** The id argument is not used: the box follows the signed-in user. */
    explicit UserImageBox (int unusedUserId = -1);
    ~UserImageBox() override;

    void setUserId (int id);
    int getUserId() const noexcept { return userId; }

    /** Decodes, crops, writes and uploads a chosen picture; false when it changed nothing
        (no image format, no decode, too large, or the write failed). */
    bool takePicture (const juce::File& chosen);

    bool isUploading() const noexcept { return uploads > 0; }
    static juce::File getProfileImageFile();

    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;

    API_Adaptor client;
    juce::Image picture { juce::Image::RGB, 200, 200, true };

private:
    bool loadPicture (const juce::File& file);

    std::shared_ptr<MySharedData> sharedData;
    int userId = -1;
    int uploads = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
