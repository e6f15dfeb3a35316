#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace tirn {

class Clipboard;
class MenuBarDictation;
class ModelContext;
class SoftwareUpdater;
class Transcription;
class TranscriptionMode;

// The tray icon's menu: the active mode, dictate / stop / cancel, the last and the recent
// dictations, the mode and selection-transform submenus, the automatic mode selection switch,
// and the ways to the main window, the settings, the update check and quitting. It holds no
// logic of its own beyond choosing items: every action goes to the dictation controller or to
// the application. The content is built afresh each time the menu opens and whenever what it
// shows changes while it is open.
class TrayMenuContent : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow; // brings the application forward and shows "main"
        std::function<void()> openSettings;   // brings the application forward and shows the settings
        std::function<void()> quit;           // none: the application quits
        // The submenu that overrides the selection transform's provider and model; none: left out.
        std::function<QMenu*(QWidget* parent)> modelOverrideMenu;
    };

    struct BuiltInTransform {
        QString label;
        QString instruction;
    };

    TrayMenuContent(MenuBarDictation& dictation, ModelContext& context, SoftwareUpdater& updater, Actions actions,
                    QObject* parent = nullptr);
    TrayMenuContent(MenuBarDictation& dictation, ModelContext& context, SoftwareUpdater& updater, Actions actions,
                    Clipboard& clipboard, QObject* parent = nullptr);
    ~TrayMenuContent() override;

    // The menu to hand to the tray icon; owned by this object.
    QMenu* menu() const { return m_menu.get(); }
    void rebuild();
    // For a tray host that draws the menu itself from the entries' texts (a StatusNotifierItem
    // host): each entry's text is what this program's menus show of it (a name ended by "…"
    // past forty characters), not the whole name; otherwise the texts stay whole, for the tool
    // tips and screen readers. Rebuilds.
    void setTextsAsShown(bool asShown);

    bool powerModeEnabled() const { return m_powerModeEnabled; }

    static const QList<BuiltInTransform>& builtInTransforms();
    static constexpr qsizetype recentTitleLength = 48;
    static constexpr int recentCount = 5;
    // The first 48 user-perceived characters of a dictation, followed by "…" when there are more.
    static QString recentTitle(const QString& text);
    // The name of the active mode, else of the first mode; none without modes.
    static std::optional<QString> activeModeName(const std::vector<std::shared_ptr<TranscriptionMode>>& modes,
                                                 const std::optional<QUuid>& activeModeID);
    // The five newest dictations that have not been purged, newest first; empty when the
    // store cannot be read.
    static std::vector<std::shared_ptr<Transcription>> recentDictations(ModelContext& context);

private:
    void buildModeMenu(QMenu* menu, const std::vector<std::shared_ptr<TranscriptionMode>>& modes);
    void buildTransformMenu(QMenu* menu);
    void dictateOrStop();
    void rebuildIfShown();
    // Each entry of `menu` and of its submenus takes the text the menus' rule shows of it.
    static void putShownTexts(QMenu* menu);

    MenuBarDictation& m_dictation;
    ModelContext& m_context;
    QPointer<SoftwareUpdater> m_updater;
    Actions m_actions;
    Clipboard& m_clipboard;
    std::unique_ptr<QMenu> m_menu;
    bool m_powerModeEnabled = true;
    bool m_textsAsShown = false;
};

} // namespace tirn
