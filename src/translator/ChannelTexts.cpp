/*
 * Turns channel, application, notice, level, selection and other codes into display texts. Most
 * answers come from the string resources: textOf picks a resource id from a short list indexed by
 * the value, and applicationText picks one of three fixed literals. A value outside a list gets an
 * empty text or a fixed fallback, except in GetApplicationCaption. In this file only
 * GetUnknownChannelNameFormat reads the configuration, and it does so on every call.
 */
#include "translator/StandardExpressionTranslator2.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "frame/LoadResourceString.h"
#include "frame/TemplateFormat.h"
#include "translator/ConfigurationQueries.h"

namespace Halden::Qm::Standard {

namespace {

// Channel kinds with a number of their own: 1 in the first channel template,
// 2 to 5 in the second.
constexpr int kFirstNumberedKind = 1;
constexpr int kLastNumberedKind = 5;
constexpr unsigned int kFirstKindTemplate = 30025;
constexpr unsigned int kOtherKindsTemplate = 30026;

// The configured choice of the template for a channel without a name.
constexpr std::uint32_t kDefaultUnknownChannelFormat = 100;
constexpr std::uint32_t kAlternateUnknownChannelFormat = 200;
constexpr unsigned int kUnknownChannelTemplate = 30040;
constexpr unsigned int kAlternateUnknownChannelTemplate = 30041;

// The resource for a value: the value indexes ids; a value outside it (or an
// id of 0 in it) has no text.
System::String textOf(int value, std::initializer_list<unsigned int> ids) {
    if (value < 0 || static_cast<std::size_t>(value) >= ids.size()) {
        return System::String();
    }
    // std::data gives the list's first element, so GetLevelExpression(3) reads {0, 30100, 30101,
    // 30102, 30103}[3] = 30102, while GetLevelExpression(0) hits the leading 0 and gets an empty
    // text.
    const unsigned int id = std::data(ids)[value];
    return id == 0 ? System::String() : loadResourceString(id);
}

// A literal for an application index 0, 1 or 2; others get otherwise.
System::String applicationText(int application, std::span<const char16_t* const, 3> texts,
                               const char16_t* otherwise) {
    // The range test guards the fixed three-entry span: an index of 3 or -1 returns otherwise
    // without reading texts.
    if (application < 0 || application > 2) {
        return System::String(otherwise);
    }
    return System::String(texts[static_cast<std::size_t>(application)]);
}

// Serves both as the last entry of the id table and as the text for any index outside it, so index
// 2 and an unknown index read alike.
constexpr const char16_t* kNoApplicationId = u"None {774E8131-331F-48e9-AEF5-B6B85A209BBF}";

} // namespace

System::String StandardExpressionTranslator2::GetChannelExpression(const ChannelInfo& channel) {
    // Only kinds 1 to 5 are built from a template; every other kind, including 0 and negatives,
    // shows the channel's name unchanged.
    if (channel.Kind < kFirstNumberedKind || channel.Kind > kLastNumberedKind) {
        return channel.Name;
    }
    const unsigned int id = channel.Kind == kFirstNumberedKind ? kFirstKindTemplate : kOtherKindsTemplate;
    // FillTemplate receives the number, as a 32-bit integer, before the name.
    return FillTemplate(loadResourceString(id).View(), std::int32_t{channel.Number}, channel.Name);
}

System::String StandardExpressionTranslator2::GetApplicationDisplayName(int application) {
    static constexpr const char16_t* kNames[] = {u"Do Lumen", u"Lumen Entertainment Task Scheduler",
                                                 u"Rec Status Indicator"};
    return applicationText(application, kNames, u"");
}

System::String StandardExpressionTranslator2::GetApplicationCaption(int application) {
    // An unknown application asks for string 0, which the table never holds:
    // the caller gets the loader's resource-not-found exception.
    static constexpr unsigned int kCaptions[] = {30034, 30035, 30036};
    const bool known = application >= 0 && application <= 2;
    return loadResourceString(known ? kCaptions[application] : 0U);
}

System::String StandardExpressionTranslator2::GetApplicationKeyName(int application) {
    static constexpr const char16_t* kKeys[] = {u"Lumen Entertainment", u"QmTaskScheduler", u"QmTrayIcon"};
    return applicationText(application, kKeys, u"");
}

System::String StandardExpressionTranslator2::GetApplicationIdName(int application) {
    static constexpr const char16_t* kIds[] = {u"Do Lumen {09EC8EB4-6F05-4188-8155-B79735C6781C}",
                                               u"Task Scheduler {E3D988EA-1566-47fe-8FE0-E1A8635AA6CD}",
                                               kNoApplicationId};
    // Index 2 and every unknown index both give kNoApplicationId.
    return applicationText(application, kIds, kNoApplicationId);
}

System::String StandardExpressionTranslator2::GetNoticeExpression(int kind, bool flag) {
    // The flag picks the list: with it only kind 1 has a text (30039); without it kinds 1 and 2
    // map to 30037 and 30038. Kind 0 has none either way.
    return flag ? textOf(kind, {0, 30039}) : textOf(kind, {0, 30037, 30038});
}

System::String StandardExpressionTranslator2::GetLevelExpression(int level) {
    return textOf(level, {0, 30100, 30101, 30102, 30103});
}

System::String StandardExpressionTranslator2::GetCommandLineSuffix(int kind) {
    // Both suffixes begin with a space so they can be appended straight to a command line; kind 1
    // adds a quoted %1 place. Any other kind appends nothing.
    switch (kind) {
    case 0:
        return System::String(u" /AutoStart");
    case 1:
        return System::String(u" \"%1\"");
    default:
        return System::String();
    }
}

System::String StandardExpressionTranslator2::GetUnknownChannelNameFormat() {
    const std::uint32_t format =
        Translator::SettingNumber(u"TV_UNKNOWN_CHANNEL_NAME_FORMAT", kDefaultUnknownChannelFormat);
    // Only a setting of exactly 200 chooses the alternate template; the default 100, any other
    // number such as 150, and a missing configuration object all give the standard one.
    return loadResourceString(format == kAlternateUnknownChannelFormat ? kAlternateUnknownChannelTemplate
                                                                       : kUnknownChannelTemplate);
}

System::String StandardExpressionTranslator2::GetSelectionExpression(const int& value) {
    return textOf(value, {1003, 1004, 1005});
}

System::String StandardExpressionTranslator2::GetAlternateSelectionExpression(const int& value) {
    // This list is not in id order: value 0 gives 1057 and value 1 gives 1056.
    return textOf(value, {1057, 1056, 1058});
}

System::String StandardExpressionTranslator2::GetSwitchExpression(int value) {
    return textOf(value, {1006, 1007});
}

System::String StandardExpressionTranslator2::GetCategoryExpression(int value) {
    // Ten entries: values 0 to 8 run through 1008 to 1016, and 9 maps to 1059.
    return textOf(value, {1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1059});
}

System::String StandardExpressionTranslator2::GetStageExpression(int value) {
    return textOf(value, {1053, 1054, 1055});
}

} // namespace Halden::Qm::Standard
