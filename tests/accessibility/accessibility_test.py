#!/usr/bin/python3
"""The window program as a screen reader meets it, over the AT-SPI bus: every window's tree walked
for names, roles, access keys and actions; Listen driven through its accessible Toggle action; a
TTY recording played into the line and its text found in the Sound window's conversation; Escape
closing the Sound and Help windows, F1 opening help. Run by run-accessibility-test.sh on a desktop
of its own."""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

FOLDER = os.environ["QUILLSONG_PROGRAM_FOLDER"]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(predicate, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            result = predicate()
        except Exception:  # the tree changes while it is read
            result = None
        if result:
            return result
        time.sleep(0.1)
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(node, role=None, name=None):
    for child in descendants(node):
        if role is not None and child.getRoleName() != role:
            continue
        if name is not None and child.name != name:
            continue
        return child
    return None


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return {}
    return {action.getName(i): action.getKeyBinding(i) for i in range(action.nActions)}


def do(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise AssertionError("%s has no action %s" % (node.name, name))


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def has_state(node, state):
    return node.getState().contains(state)


def window(app, name):
    return wait_for(lambda: next((w for w in app if w is not None and w.name == name
                                  and has_state(w, pyatspi.STATE_SHOWING)), None))


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def selected_entry(combo):
    for child in descendants(combo):
        if child.getRoleName() == "list item" and has_state(child, pyatspi.STATE_SELECTED):
            return child.name
    return None


def every_focusable_is_named(frame, what):
    """What a screen reader says when the focus lands on a control: its name or its label."""
    unnamed = []
    for node in descendants(frame):
        if not has_state(node, pyatspi.STATE_FOCUSABLE) or node.getRoleName() in ("list item", "list"):
            continue
        if not node.name.strip() and not labelled_by(node):
            unnamed.append(node.getRoleName())
    check(not unnamed, "%s: every focusable control has a name (unnamed: %s)" % (what, unnamed))


def list_value_follows_the_keys(combo, name, value):
    """A closed list as a screen reader presents it: its name, and its current entry as its text,
    also after the arrow keys choose another entry (and back)."""
    check(combo.name == name and text_of(combo) == value,
          "the list %s is named as its label and gives its value %r as its text (%r, %r)"
          % (name, value, combo.name, text_of(combo)))
    entries = [c.name for c in descendants(combo) if c.getRoleName() == "list item"]
    check(len(entries) >= 2, "the list %s has entries to choose from %s" % (name, entries))
    if len(entries) < 2 or value not in entries[:-1]:
        return
    following = entries[entries.index(value) + 1]
    combo.queryComponent().grabFocus()
    wait_for(lambda: has_state(combo, pyatspi.STATE_FOCUSED), 5)
    subprocess.run(["xdotool", "key", "Down"], check=True)
    check(wait_for(lambda: text_of(combo) == following and selected_entry(combo) == following, 5),
          "Down in the list %s makes %r its text and its selected entry (%r)" % (name, following, text_of(combo)))
    check(combo.name == name, "... and the list keeps its name (%r)" % combo.name)
    subprocess.run(["xdotool", "key", "Up"], check=True)
    check(wait_for(lambda: text_of(combo) == value and selected_entry(combo) == value, 5),
          "Up brings back %r (%r)" % (value, text_of(combo)))


def access_key(node):
    """The Alt+ key of a control or menu, as the bus gives it."""
    return next((k for k in actions(node).values() if k.startswith("Alt+")), "")


def main_window_tree(app):
    main = window(app, "Quillsong")
    check(main is not None and main.getRoleName() == "frame", "the main window is a frame named Quillsong")
    every_focusable_is_named(main, "main window")
    for name, key in (("Browse...", "Alt+B"), ("Create WAV File", "Alt+C"), ("Exit", "Alt+X")):
        button = find(main, "push button", name)
        check(button is not None and "Press" in actions(button) and access_key(button).lower() == key.lower(),
              "button %s presses with %s" % (name, key))
    formats = find(main, "combo box")
    # Its own label comes first; the frame it sits in labels it too.
    check(formats is not None and labelled_by(formats)[:1] == ["Output format"]
          and selected_entry(formats) == "8000 Hz 16-bit PCM",
          "the format list is named Output format and read with its value (%s, %s)"
          % (labelled_by(formats), selected_entry(formats)))
    list_value_follows_the_keys(formats, "Output format", "8000 Hz 16-bit PCM")
    for name in ("Output file name", "Text to convert into TTY/TDD WAV file", "Diagnostic Output"):
        check(find(main, "text", name) is not None, "the box of %s is named by its frame" % name)

    bar = find(main, "menu bar")
    menus = [m for m in bar if m is not None]
    check([m.name for m in menus] == ["File", "Sound", "Help"], "the menus are File, Sound, Help")
    keys = [access_key(m) for m in menus]
    check(all(keys) and len(set(keys)) == 3, "every menu has its own access key %s" % keys)
    for menu in (menus[0], menus[2]):
        items = [i for i in descendants(menu) if i.getRoleName() == "menu item"]
        item_keys = {i.name: list(actions(i).values())[0] for i in items}
        check(all(item_keys.values()), "every item of %s has a key %s" % (menu.name, item_keys))
        mnemonics = [k for k in item_keys.values() if k.startswith("Alt+")]
        check(len(set(mnemonics)) == len(mnemonics), "the items of %s have distinct access keys" % menu.name)
    check("Ctrl+O" in actions(find(menus[0], "menu item", "Open TTY Recording...")).values(),
          "Open TTY Recording... has Ctrl+O")
    check("F1" in actions(find(menus[2], "menu item", "Help")).values(), "Help has F1")
    return main, menus


def sound_window(app, menus):
    do(menus[1], "Press")
    sound = window(app, "Sound")
    check(sound is not None and sound.getRoleName() == "frame", "the Sound window is a window (frame), not a filler")
    every_focusable_is_named(sound, "Sound window")
    for label in ("Sound output:", "Sound input:"):
        combo = next((c for c in descendants(sound) if c.getRoleName() == "combo box" and labelled_by(c) == [label]),
                     None)
        check(combo is not None and selected_entry(combo) == "Default device",
              "the list %s is read with its value" % label)
        if combo is not None:
            list_value_follows_the_keys(combo, label, "Default device")
    play = find(sound, "push button", "Play")
    check(play is not None and access_key(play) and "F5" in play.description, "Play has an access key and F5")
    listen = find(sound, "check box", "Listen")
    check(listen is not None and "Toggle" in actions(listen) and access_key(listen) and "F6" in listen.description,
          "Listen is a toggle with an access key and F6")
    record = find(sound, "check box", "Record while listening")
    check(record is not None and access_key(record), "Record while listening has an access key")
    for name in ("Conversation:", "Talk:"):
        box = find(sound, "text", name)
        check(box is not None and has_state(box, pyatspi.STATE_FOCUSABLE), "the %s box is named and focusable" % name)
    check(find(sound, "label", "Level: -60 dB") is not None, "the level is named in dB")
    check(find(sound, "progress bar") is None, "no progress bar reads the level as a percentage")
    check(find(sound, "label", "No carrier") is not None, "the carrier is shown in words")
    check(find(sound, "label", "Position: 0:00 / 0:00") is not None, "the play position is named")
    keys = [access_key(n) for n in descendants(sound) if access_key(n)]
    check(len(keys) == len(set(k.lower() for k in keys)), "the Sound window's access keys are distinct %s" % keys)
    return sound, listen


def listen_and_hear(sound, listen):
    conversation = find(sound, "text", "Conversation:")
    do(listen, "Toggle")
    check(wait_for(lambda: has_state(listen, pyatspi.STATE_CHECKED)), "Listen's Toggle action checks it")
    check(wait_for(lambda: "Listening on" in text_of(conversation)), "... and listening starts")
    check(listen.name == "Listen", "Listen keeps its name while listening")

    # A call played into the line once is heard exactly.
    words = "HELLO FROM THE LINE 123 GA"
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "call.wav")
        converter = os.path.join(FOLDER, "quillsong-convert")
        subprocess.run([converter, "-o", wav, words], check=True, capture_output=True)
        subprocess.run([converter, "--play", wav], check=True, capture_output=True, timeout=60)
        heard = wait_for(lambda: words in text_of(conversation), 30)
    check(heard, "the heard text is in the conversation: %r" % text_of(conversation))

    do(listen, "Toggle")
    check(wait_for(lambda: not has_state(listen, pyatspi.STATE_CHECKED)), "Toggle again unchecks Listen")
    check(wait_for(lambda: "Listening stopped." in text_of(conversation)), "... and listening stops")


def press_escape_in(node):
    node.queryComponent().grabFocus()
    wait_for(lambda: has_state(node, pyatspi.STATE_FOCUSED), 5)
    subprocess.run(["xdotool", "key", "Escape"], check=True)


def about_window(app, menus):
    do(find(menus[2], "menu item", "About"), "Press")
    about = window(app, "About - Quillsong")
    check(about is not None and about.getRoleName() == "dialog", "the About window is a dialog named apart from Help")
    every_focusable_is_named(about, "About window")
    images = [n.name for n in descendants(about) if n.getRoleName() in ("image", "label") and "logo" in n.name]
    check(len(images) == 2, "both logos are named %s" % images)
    link = find(about, "link", "Change Language")
    check(link is not None and has_state(link, pyatspi.STATE_FOCUSABLE) and "Press" in actions(link),
          "Change Language is a focusable link with a Press action")
    do(find(about, "push button", "OK"), "Press")
    check(wait_for(lambda: not has_state(about, pyatspi.STATE_SHOWING)), "OK hides the About window")


def help_window(app, main_frame):
    # F1 from the main window, as a user opens it.
    subprocess.run(["xdotool", "search", "--name", "^Quillsong$", "windowactivate", "--sync"], check=True)
    find(main_frame, "push button", "Browse...").queryComponent().grabFocus()
    subprocess.run(["xdotool", "key", "F1"], check=True)
    help_frame = window(app, "Help - Quillsong")
    if not check(help_frame is not None, "F1 opens the Help window"):
        return
    check(help_frame.getRoleName() == "frame", "the Help window is a window named apart from About")
    every_focusable_is_named(help_frame, "Help window")
    page = next((n for n in descendants(help_frame) if has_state(n, pyatspi.STATE_FOCUSABLE)), None)
    check(page is not None and page.name, "the help page is named (%s)" % (page.name if page else None))
    press_escape_in(page)
    check(wait_for(lambda: all(w is None or w.name != "Help - Quillsong" or not has_state(w, pyatspi.STATE_SHOWING)
                               for w in app)), "Escape closes the Help window")


def names_in(frame):
    return sorted(n.name for n in descendants(frame) if n.name.strip())


def shown_other_frame(app, main_frame, role):
    return wait_for(lambda: next((w for w in app if w is not None and w != main_frame and w.getRoleName() == role
                                  and has_state(w, pyatspi.STATE_SHOWING)), None), 10)


def every_language(app, main_frame, menus):
    """Every shipped language module, chosen from the About window with the keyboard as a user
    does (its list is a popup menu, which Qt does not put in the tree; it speaks through focus):
    every focusable control of the main, Sound and About windows keeps a name, and the names are
    the language's own."""
    modules = sorted(f for f in os.listdir(FOLDER) if f.lower().startswith("quillsong_") and f.lower().endswith(".dll"))
    english = names_in(main_frame)
    seen = {}
    for k in range(1, len(modules) + 1):
        help_items = [i for i in descendants(menus[2]) if i.getRoleName() == "menu item"]
        do(help_items[1], "Press")  # About, whatever it is called now
        about = shown_other_frame(app, main_frame, "dialog")
        if not check(about is not None, "language %d: the About window opens" % k):
            return
        link = find(about, "link")
        before = names_in(main_frame)
        do(link, "Press")
        time.sleep(0.5)  # the popup menu has no accessible tree to wait on
        subprocess.run(["xdotool", "key"] + ["Down"] * k + ["Return"], check=True)
        changed = wait_for(lambda: names_in(main_frame) != before, 10)
        names = names_in(main_frame)
        what = "language %d (%s)" % (k, menus[2].name)
        check(changed or names == english or names in seen.values(),
              "%s: the names follow the switch" % what)
        seen[k] = names
        every_focusable_is_named(about, "%s, About window" % what)
        every_focusable_is_named(main_frame, "%s, main window" % what)
        do(next(b for b in descendants(about) if b.getRoleName() == "push button"), "Press")
        wait_for(lambda: not has_state(about, pyatspi.STATE_SHOWING))
        do(menus[1], "Press")
        sound = shown_other_frame(app, main_frame, "frame")
        if check(sound is not None, "%s: the Sound window opens" % what):
            every_focusable_is_named(sound, "%s, Sound window" % what)
            for combo in (c for c in descendants(sound) if c.getRoleName() == "combo box"):
                check(combo.name and combo.name in labelled_by(combo),
                      "%s: the list %r is named as its label %s" % (what, combo.name, labelled_by(combo)))
            press_escape_in(next(n for n in descendants(sound) if n.getRoleName() == "text"))
            wait_for(lambda: not has_state(sound, pyatspi.STATE_SHOWING))
    distinct = {tuple(v) for v in seen.values()}
    check(len(distinct) == len(modules),
          "each of the %d language modules names the controls its own way (%d distinct)" % (len(modules), len(distinct)))


def main():
    program = subprocess.Popen([os.path.join(FOLDER, "Quillsong")])
    try:
        app = wait_for(lambda: next((a for a in pyatspi.Registry.getDesktop(0)
                                     if a is not None and a.name == "Quillsong"), None), 30)
        if not check(app is not None, "the program is on the accessibility bus"):
            return 1
        main_frame, menus = main_window_tree(app)
        sound, listen = sound_window(app, menus)
        listen_and_hear(sound, listen)
        press_escape_in(find(sound, "text", "Conversation:"))
        check(wait_for(lambda: not has_state(sound, pyatspi.STATE_SHOWING)), "Escape closes the Sound window")
        about_window(app, menus)
        help_window(app, main_frame)
        every_language(app, main_frame, menus)
    finally:
        program.terminate()
        program.wait(10)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
