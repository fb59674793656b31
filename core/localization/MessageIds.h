// The numbers of the message table (gui/resources/Quillsong.rc), by name.
#pragma once

#include <QtGlobal>

namespace MessageIds {

constexpr qint32 resBuild = 0;
constexpr qint32 resBrowse = 1;
constexpr qint32 resCreateWavFile = 2;
constexpr qint32 resErrorPrefix = 3;
constexpr qint32 resInFormLoadFrmMain = 4;
constexpr qint32 resInFormResizeFrmMain = 5;
constexpr qint32 resInLoadSettingsModule1 = 6;
constexpr qint32 resInPadVersionStringModUpdateCheck = 7;
constexpr qint32 resInSaveSettingsModule1 = 8;
constexpr qint32 resInMyCopyWavToClipboardFrmMain = 9;
constexpr qint32 resVersionDot = 10;
constexpr qint32 resAbout = 11;
constexpr qint32 resUpdateAvailableQuestion = 12;
constexpr qint32 resChangeLanguage = 13;
constexpr qint32 resCheckForUpdate = 14;
constexpr qint32 resCompanyName = 15;
constexpr qint32 resConversionComplete = 16;
constexpr qint32 resLegalNotice = 17;
constexpr qint32 resDiagnosticOutput = 18;
constexpr qint32 resExitButton = 19;
constexpr qint32 resAboutLoadError = 20;
constexpr qint32 resExitMenu = 21;
constexpr qint32 resFileMenu = 22;
constexpr qint32 resHelp = 23;
constexpr qint32 resNewText = 24;
constexpr qint32 resNoLoadedLanguages = 25;
constexpr qint32 resOK = 26;
constexpr qint32 resOriginalString = 27;
constexpr qint32 resOutputFileName = 28;
constexpr qint32 resAddressCityState = 29;
constexpr qint32 resSelectLanguage = 30;
constexpr qint32 resSelectOutputFileTitle = 31;
constexpr qint32 resAppTitle = 32;
constexpr qint32 resTextToConvert = 33;
constexpr qint32 resRemoteSessionRefused = 34;
constexpr qint32 resAddressCountry = 35;
constexpr qint32 resHomePageUnreachable = 36;
constexpr qint32 resTrademark = 37;
constexpr qint32 resUpdateAvailableTitle = 38;
constexpr qint32 resVersionLabel = 39;
constexpr qint32 resUpToDate = 40;
constexpr qint32 resEnterTextFirst = 41;
constexpr qint32 resTextTooLong = 42;
constexpr qint32 resOutputIsProgramFile = 43;
constexpr qint32 resChooseAnotherOutputFile = 44;
// Reading TTY recordings: the read-back check of every conversion and File, Open TTY Recording.
constexpr qint32 resReadBackMatches = 45;
constexpr qint32 resReadBackDiffers = 46;
constexpr qint32 resRecordingUnreadable = 47;
constexpr qint32 resOpenRecordingMenu = 48;
constexpr qint32 resOpenRecordingTitle = 49;
constexpr qint32 resSoundFilesFilter = 50;
constexpr qint32 resRecordingLabel = 51;
constexpr qint32 resReadingRecording = 52;
constexpr qint32 resCancel = 53;
constexpr qint32 resReadingStopped = 54;
constexpr qint32 resNoTtyCarrier = 55;
constexpr qint32 resGarbledCharacters = 56;
constexpr qint32 resOutputInProgramFolder = 57;
// The bit rate a TTY recording was heard at (45.45 in the US, 50 elsewhere).
constexpr qint32 resHeardAtRate = 65;
// Live sound: playing, listening and talking, the devices and what goes wrong with them.
constexpr qint32 resPlaySoundMenu = 73;
constexpr qint32 resPlaySoundTitle = 74;
constexpr qint32 resPlay = 75;
constexpr qint32 resStop = 76;
constexpr qint32 resListen = 77;
constexpr qint32 resTalkLabel = 78;
constexpr qint32 resOutputDevice = 79;
constexpr qint32 resInputDevice = 80;
constexpr qint32 resDefaultDevice = 81;
constexpr qint32 resRecordWhileListening = 82;
constexpr qint32 resRecordFileTitle = 83;
constexpr qint32 resSoundWindow = 84;
constexpr qint32 resCarrier = 85;
constexpr qint32 resNoSoundDevice = 86;
constexpr qint32 resSoundDeviceNotFound = 87;
constexpr qint32 resSoundFormatRefused = 88;
constexpr qint32 resSoundDeviceLost = 89;
constexpr qint32 resSoundFileUnplayable = 90;
constexpr qint32 resPlaying = 91;
constexpr qint32 resPlayFinished = 92;
constexpr qint32 resListening = 93;
constexpr qint32 resListenStopped = 94;
constexpr qint32 resRecordingWritten = 95;
constexpr qint32 resRecordingFailed = 96;
constexpr qint32 resPromptsMissing = 97;
constexpr qint32 resTalking = 98;
constexpr qint32 resSoundOpenFailed = 99;

// The output formats: their names, the completion summary, the window's choice and the
// converter's refusals.
constexpr qint32 resEncodingPcm16 = 100;
constexpr qint32 resEncodingMuLaw = 101;
constexpr qint32 resEncodingALaw = 102;
constexpr qint32 resFormatDescription = 103;
constexpr qint32 resRecordingSummary = 104;
constexpr qint32 resOutputFormat = 105;
constexpr qint32 resG711OnlyAt8000 = 106;
constexpr qint32 resUnknownEncoding = 107;
constexpr qint32 resUnknownRate = 108;

// Live talk and play that did not go as asked.
constexpr qint32 resTalkUnsent = 109;
constexpr qint32 resPlayUnfinished = 110;

// The read-back of a file that another program replaced first.
constexpr qint32 resReadBackReplaced = 111;

// A recording asked for into a device, a pipe or a folder.
constexpr qint32 resRecordingNotRegular = 112;

// The windows for screen readers and the keyboard: the sound window's conversation, the carrier and
// level as words, the names of controls that show no text of their own.
constexpr qint32 resConversationLabel = 120;
constexpr qint32 resCarrierOn = 121;
constexpr qint32 resCarrierOff = 122;
constexpr qint32 resLevelName = 123;
constexpr qint32 resPositionName = 124;
constexpr qint32 resTalkUnderrun = 125;
constexpr qint32 resProductLogoName = 126;
constexpr qint32 resCompanyLogoName = 127;
// Listening live: a call shown at one bit rate while its rate was found, read again at the other.
constexpr qint32 resReadAgainAtRate = 128;

constexpr qint32 resFirst = resBuild;
constexpr qint32 resLast = resReadAgainAtRate;

} // namespace MessageIds
