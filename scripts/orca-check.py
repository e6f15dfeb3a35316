#!/usr/bin/env python3
"""What Orca says of the built program, checked by hand (never part of CI).

Runs the built `tirn` (build/, or $TIRN_BUILD_DIR) in the tests' private session with the
desktop's accessibility bus and Debian's Orca, its speech written to a log instead of a
synthesizer, drives it with real keys (xdotool) as a user of Orca does, and checks what Orca
said: a picker's choice when Tab reaches it, after Escape and as Up or Down change it; no
character of an API key typed and selected; "Copié", the import's result and "Données
exportées."; the history's search field entered by Tab; the shortcut recorder's wait and the
combination it recorded; the statistics page at 900x579 read to its end by Tab alone.

Needs Debian's orca package (apt-get install orca), which no test needs. Orca runs one instance
per user (it refuses to start beside another, another helper's or test run's included), and its
timing on a loaded machine varies: that is why this is a script run on demand rather than a test.

    python3 scripts/orca-check.py            # every check
    python3 scripts/orca-check.py pickers    # some of them: pickers masked outcomes history
                                             # shortcut statistics
Exit status 0 when every check passed.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKS = ['pickers', 'masked', 'outcomes', 'history', 'shortcut', 'statistics']

# Orca writes its debug log (where each utterance is) through a buffered file: each line is
# flushed as it is written, so that what it said can be read while it runs.
ORCA_LAUNCHER = r'''
import runpy, sys
import orca.debug as debug
_println = debug.println
def println(*args, **kwargs):
    _println(*args, **kwargs)
    if debug.debugFile:
        debug.debugFile.flush()
debug.println = println
sys.argv = ['orca'] + sys.argv[1:]
runpy.run_path('/usr/bin/orca', run_name='__main__')
'''


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def stop(process):
    process.terminate()
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(10)


class Session:
    """Orca and the desktop's accessibility bus for the whole run."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='orca-check-')
        self.log = os.path.join(self.dir, 'orca.log')
        self.env = dict(os.environ)
        # The programs of the session keep their bridges off; these are read.
        self.env.pop('NO_AT_BRIDGE', None)
        bus = ['dbus-send', '--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus']
        run(bus + ['org.a11y.Bus.GetAddress'])
        run(bus + ['org.freedesktop.DBus.Properties.Set', 'string:org.a11y.Status', 'string:IsEnabled',
                   'variant:boolean:true'])
        launcher = os.path.join(self.dir, 'orca-launcher.py')
        with open(launcher, 'w') as f:
            f.write(ORCA_LAUNCHER)
        orca_env = dict(self.env, LANGUAGE='fr')
        self.orca = subprocess.Popen(['/usr/bin/python3', launcher, '-u', os.path.join(self.dir, 'prefs'),
                                      '--debug-file', self.log], env=orca_env,
                                     stdout=open(os.path.join(self.dir, 'orca.out'), 'w'), stderr=subprocess.STDOUT)
        if not self.wait(lambda: self.said(), 30):
            sys.exit('orca-check: Orca did not start (another Orca of this user running?): see ' + self.dir)

    def said(self):
        try:
            with open(self.log, encoding='utf-8', errors='replace') as f:
                return re.findall(r"SPEECH OUTPUT: '(.*?)'(?: |\{)", f.read())
        except FileNotFoundError:
            return []

    @staticmethod
    def wait(condition, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if condition():
                return True
            time.sleep(0.2)
        return False

    def close(self):
        stop(self.orca)


class Program:
    """One run of the built program on its folders, as a user starts it."""

    def __init__(self, session, folders, size=None):
        self.session = session
        self.env = dict(session.env)
        for name in ('XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME'):
            path = os.path.join(folders, name.lower())
            os.makedirs(path, exist_ok=True)
            self.env[name] = path
        binary = os.path.join(ROOT, os.environ.get('TIRN_BUILD_DIR', 'build'), 'tirn')
        self.start = len(session.said())
        self.process = subprocess.Popen([binary], env=self.env, stdout=open(os.path.join(folders, 'tirn.out'), 'a'),
                                        stderr=subprocess.STDOUT)
        if not session.wait(lambda: any('Liste à 12 éléments' in s for s in self.heard()), 40):
            raise RuntimeError('the main window never came with the keyboard in its sidebar')
        if size:
            run(['xdotool', 'search', '--pid', str(self.process.pid), '--name', '^Tirn$', 'windowsize', '%@',
                 str(size[0]), str(size[1])])
        time.sleep(1)

    def heard(self, since=None):
        return self.session.said()[self.start if since is None else since:]

    def mark(self):
        return len(self.session.said())

    def key(self, *keys, pause=0.7):
        for k in keys:
            subprocess.run(['xdotool', 'key', '--clearmodifiers', k])
            time.sleep(pause)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '80', text])
        time.sleep(0.7)

    def until(self, text, since, seconds=8):
        return self.session.wait(lambda: any(text in s for s in self.heard(since)), seconds)

    def tab_until(self, text, most=60):
        for _ in range(most):
            since = self.mark()
            self.key('Tab', pause=0.2)
            if self.until(text, since, 2):
                return True
        return False

    def quit(self):
        stop(self.process)


class Report:
    def __init__(self):
        self.failed = 0

    def check(self, what, ok, heard):
        self.failed += 0 if ok else 1
        print(('PASS ' if ok else 'FAIL ') + what)
        if not ok or os.environ.get('ORCA_CHECK_VERBOSE'):
            print('     Orca said: ' + ' | '.join(heard))


def backup_document(path):
    """A backup of one dictionary entry and one dictation, as the program exports it."""
    now = time.strftime('%Y-%m-%dT%H:%M:%S.000Z', time.gmtime())
    document = {
        'app': 'Tirn', 'exportedAt': now, 'schema': 1, 'learning': [], 'modes': [], 'notes': [], 'prompts': [],
        'usage': [],
        'dictionary': [{'id': str(uuid.uuid4()).upper(), 'term': 'Quimperlé', 'pronunciationsRaw': '',
                        'scopesRaw': 0, 'isPinned': False, 'usageCount': 0, 'createdAt': now}],
        'transcriptions': [{'id': str(uuid.uuid4()).upper(), 'text': 'Rendez-vous à Quimperlé jeudi.',
                            'createdAt': now, 'duration': 2, 'modeName': 'Normal', 'transcriptionProvider': 'groq',
                            'transcriptionModel': 'whisper-large-v3-turbo', 'enhancedByAI': False,
                            'isCloudStarred': False}],
    }
    with open(path, 'w', encoding='utf-8') as f:
        json.dump(document, f, ensure_ascii=False)


def to_settings(p):
    p.key('End')
    time.sleep(2)


def check_pickers(session, report, folders):
    p = Program(session, folders)
    since = p.mark()
    p.key('Tab')
    p.until('liste déroulante', since)
    report.check('the home page\'s mode picker is read with its choice when Tab reaches it',
                 p.until('Normal', since, 3), p.heard(since))
    p.key('shift+Tab')
    to_settings(p)
    if not p.tab_until('Comportement'):
        raise RuntimeError('Tab never reached the "Comportement" picker')
    since = p.mark()
    p.key('Down')
    report.check('Down over the closed "Comportement" picker says the new choice',
                 p.until('Appuyer-pour-parler', since), p.heard(since))
    # F4 opens the list as Alt+Down does; Alt alone, as Orca lets it through, goes to the menus.
    p.key('F4')
    since = p.mark()
    p.key('Escape')
    report.check('after Escape the picker is read with its choice',
                 p.until('Comportement liste déroulante', since) and p.until('Appuyer-pour-parler', since, 3),
                 p.heard(since))
    since = p.mark()
    p.key('Up')
    report.check('Up says the choice back', p.until('Basculer', since), p.heard(since))
    p.quit()


def check_masked(session, report, folders):
    key = 'sk-Qz7Wx42Jv'
    p = Program(session, folders)
    to_settings(p)
    if not p.tab_until('Clé API Groq'):
        raise RuntimeError('Tab never reached the Groq key')
    since = p.mark()
    p.type(key)
    p.key('ctrl+a', 'shift+Home', 'Home', 'shift+Right', 'shift+Right', 'End')
    time.sleep(1)
    heard = p.heard(since)
    # Orca says each character a field is told it was given, and a selection's text.
    pieces = [key[i:i + 3] for i in range(len(key) - 2)]
    leaked = [s for s in heard if s.strip() in key or any(piece in s for piece in pieces)]
    # (Orca lets quick identical events go as one: not every mask is said.)
    report.check('no character of an API key typed and selected is said, masks are',
                 not leaked and any(s.strip() == '●' for s in heard), heard)
    p.quit()


def check_outcomes(session, report, folders):
    document = os.path.join(folders, 'sauvegarde.json')
    exported = os.path.join(folders, 'export.json')
    backup_document(document)
    p = Program(session, folders)
    to_settings(p)
    if not p.tab_until('Importer une sauvegarde'):
        raise RuntimeError('Tab never reached the import')
    p.key('space')
    time.sleep(1.5)
    p.key('ctrl+a')
    p.type(document)
    since = p.mark()
    p.key('Return')
    report.check('the import\'s result is said',
                 p.until('Importé : 1 entrée de dictionnaire, 1 transcription.', since, 15), p.heard(since))
    time.sleep(1)
    report.check('the import\'s result is said once',
                 sum('Importé' in s for s in p.heard(since)) == 1, p.heard(since))
    p.key('shift+Tab')
    p.key('space')
    time.sleep(1.5)
    p.key('ctrl+a')
    p.type(exported)
    since = p.mark()
    p.key('Return')
    report.check('"Données exportées." is said', p.until('Données exportées.', since, 15), p.heard(since))
    p.quit()
    p = Program(session, folders)
    p.key('Down')
    p.key('Tab', 'Tab', 'space')
    if not p.tab_until('Copier'):
        raise RuntimeError('Tab never reached "Copier"')
    since = p.mark()
    p.key('space')
    report.check('"Copié" is said after "Copier"', p.until('Copié', since), p.heard(since))
    p.quit()


def check_history(session, report, folders):
    p = Program(session, folders)
    p.key('Down')
    time.sleep(1)
    since = p.mark()
    p.key('Tab')
    report.check('the history\'s search field is said by its name on first entry by Tab',
                 p.until('Rechercher dans les dictées', since), p.heard(since))
    p.quit()


def check_shortcut(session, report, folders):
    p = Program(session, folders)
    to_settings(p)
    if not p.tab_until('Raccourci secondaire'):
        raise RuntimeError('Tab never reached the second shortcut')
    since = p.mark()
    p.key('space')
    report.check('"Tape le raccourci…" is said', p.until('Tape le raccourci', since), p.heard(since))
    since = p.mark()
    p.key('ctrl+alt+k')
    report.check('the combination recorded is said', p.until('Ctrl+Alt+K', since), p.heard(since))
    p.quit()


def check_statistics(session, report, folders):
    p = Program(session, folders, size=(900, 579))
    p.key('End', 'Up', 'Up')
    time.sleep(3)
    since = p.mark()
    reached = p.tab_until('Classement mondial', 40)
    heard = p.heard(since)
    sections = ['Temps économisé', 'Mots par mois', 'Coûts API estimés', 'Empreinte carbone', 'Classement mondial']
    missing = [s for s in sections if not any(s in h for h in heard)]
    report.check('Statistiques at 900x579 is read to its end by Tab alone', reached and not missing, heard)
    p.quit()


def main():
    if '--in-session' not in sys.argv:
        os.execvp('dbus-run-session', ['dbus-run-session', '--', 'bash', os.path.join(ROOT, 'scripts/test-session.sh'),
                                       '--', sys.executable, os.path.abspath(__file__), '--in-session']
                  + sys.argv[1:])
    asked = [a for a in sys.argv[1:] if a in CHECKS] or CHECKS
    report = Report()
    logs = []
    for name in asked:
        # An Orca of its own for each check: one left with programs that went can stop answering.
        session = Session()
        logs.append(session.log)
        try:
            globals()['check_' + name](session, report, tempfile.mkdtemp(prefix=name + '-', dir=session.dir))
        except RuntimeError as e:
            report.check(name + ': ' + str(e), False, [])
        finally:
            session.close()
    print('orca-check: %d failed; Orca\'s logs: %s' % (report.failed, ' '.join(logs)))
    return 1 if report.failed else 0


if __name__ == '__main__':
    sys.exit(main())
