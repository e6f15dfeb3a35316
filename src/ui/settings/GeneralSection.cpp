#include "ui/settings/GeneralSection.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "platform/AudioInput.h"
#include "platform/LaunchAtLogin.h"
#include "ui/overlay/RecorderHUD.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace tirn {

namespace {

// A stored Boolean; anything else, or nothing, counts as on.
bool storedSwitch(const char* key)
{
    return SettingsSuite::standard().boolean(QLatin1String(key)).value_or(true);
}

// The login entry's reads and writes, one at a time in the order asked.
QThreadPool& launchAtLoginQueue()
{
    static QThreadPool& queue = newOwnPool(QStringLiteral("tirn-launch-at-login"), 1);
    return queue;
}

} // namespace

GeneralSection::GeneralSection(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_launch = new QCheckBox(L("Lancer Tirn à l'ouverture de session"), this);
    m_sounds = new QCheckBox(L("Sons de début et de fin de dictée"), this);
    m_pauseMedia = new QCheckBox(L("Mettre la musique en pause pendant la dictée"), this);
    column->addWidget(m_launch);
    column->addWidget(m_sounds);
    column->addWidget(m_pauseMedia);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_overlay = new QComboBox(this);
    m_overlay->addItem(L("En bas de l'écran"), RecorderHUD::rawValue(RecorderHUD::Style::bottom));
    m_overlay->addItem(L("En haut de l'écran"), RecorderHUD::rawValue(RecorderHUD::Style::notch));
    form->addRow(L("Enregistreur flottant"), m_overlay);
    m_microphone = new QComboBox(this);
    // Until the system has said which microphones there are, the picker holds only the system
    // default and takes no choice.
    m_microphone->addItem(L("Par défaut du système"), QString());
    m_microphone->setEnabled(false);
    // The list that comes while the user holds the picker open waits for it to close.
    m_microphone->view()->window()->installEventFilter(this);
    form->addRow(L("Microphone"), m_microphone);
    column->addLayout(form);

    // `clicked` and `activated` come from the user only: showing stored values writes nothing.
    connect(m_launch, &QCheckBox::clicked, this, [this](bool on) {
        // The switch shows what the session will do, so a failed write puts it back.
        showLaunchAtLogin([on] { (void)LaunchAtLogin::setEnabled(on); });
    });
    connect(m_sounds, &QCheckBox::clicked, this,
            [](bool on) { SettingsSuite::standard().setBoolean(QLatin1String(soundsKey), on); });
    connect(m_pauseMedia, &QCheckBox::clicked, this,
            [](bool on) { SettingsSuite::standard().setBoolean(QLatin1String(pauseMediaKey), on); });
    connect(m_overlay, &QComboBox::activated, this, [this](int index) {
        SettingsSuite::standard().setString(QLatin1String(RecorderHUD::styleKey),
                                            m_overlay->itemData(index).toString());
    });
    connect(m_microphone, &QComboBox::activated, this, [this](int index) {
        // The system default is no identifier at all, never an empty one.
        const QString id = m_microphone->itemData(index).toString();
        SettingsSuite::standard().setString(QLatin1String(inputDeviceKey),
                                            id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    showStoredValues();
}

void GeneralSection::refresh()
{
    showStoredValues();
    listMicrophones();
}

void GeneralSection::listMicrophones()
{
    const quint64 asked = ++m_microphonesAsked;
    auto* watcher = new QFutureWatcher<AudioInput::DeviceList>(this);
    connect(watcher, &QFutureWatcher<AudioInput::DeviceList>::finished, this, [this, watcher, asked] {
        watcher->deleteLater();
        if (asked != m_microphonesAsked || watcher->future().resultCount() == 0)
            return;
        m_listed = watcher->result();
        showMicrophones();
    });
    watcher->setFuture(AudioInput::listInputDevices());
}

void GeneralSection::showMicrophones()
{
    if (!m_listed || m_microphone->view()->isVisible())
        return;
    const AudioInput::DeviceList devices = *std::exchange(m_listed, std::nullopt);
    AudioInput::DeviceList shown;
    for (int row = 1; row < m_microphone->count(); ++row)
        shown.append({m_microphone->itemData(row).toString(), m_microphone->itemText(row)});
    if (shown != devices) {
        const QSignalBlocker quiet(m_microphone);
        while (m_microphone->count() > 1)
            m_microphone->removeItem(m_microphone->count() - 1);
        for (const auto& [id, name] : devices)
            m_microphone->addItem(name, id);
    }
    m_microphone->setEnabled(true);
    selectStoredMicrophone();
}

void GeneralSection::selectStoredMicrophone()
{
    // A stored microphone that is not plugged in selects no row.
    const std::optional<QString> stored = SettingsSuite::standard().string(QLatin1String(inputDeviceKey));
    m_microphone->setCurrentIndex(stored ? m_microphone->findData(*stored) : 0);
}

bool GeneralSection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == m_microphone->view()->window())
        QMetaObject::invokeMethod(this, &GeneralSection::showMicrophones, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void GeneralSection::showLaunchAtLogin(std::function<void()> change)
{
    const quint64 asked = ++m_launchAsked;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, asked] {
        watcher->deleteLater();
        if (asked == m_launchAsked)
            m_launch->setChecked(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&launchAtLoginQueue(), [change = std::move(change)] {
        if (change)
            change();
        return LaunchAtLogin::isEnabled();
    }));
}

void GeneralSection::showStoredValues()
{
    showLaunchAtLogin({});
    m_sounds->setChecked(storedSwitch(soundsKey));
    m_pauseMedia->setChecked(storedSwitch(pauseMediaKey));
    m_overlay->setCurrentIndex(RecorderHUD::isNotchStyle() ? 1 : 0);
    selectStoredMicrophone();
}

} // namespace tirn
