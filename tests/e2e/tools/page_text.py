#!/usr/bin/python3
"""Reads one element of the program's page from outside the program, through
the accessibility tree (AT-SPI) the web view exposes: the element whose DOM id
is ID, in the application named APP. For when no WebDriver session can be held
(it ends with the web process).

  page_text.py APP ID [--match REGEX] [--attr NAME] [--timeout SECONDS]

Waits until the element exists and its text matches REGEX (without REGEX the
element alone is enough, with or without text), looking again on each accessibility event rather than on a
clock; prints {"text": ..., "name": ..., "role": ..., "states": [...],
"attrs": {...}} as JSON. With --attr, REGEX is matched against that object
attribute (e.g. valuetext, what a progress bar says) instead of the text.
Exits 1 with the last values seen when TIMEOUT passes first.
"""
import argparse
import json
import re
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def find(node, wanted, depth=0):
    if node is None or depth > 80:
        return None
    try:
        if (node.get_attributes() or {}).get("id") == wanted:
            return node
        for i in range(node.get_child_count()):
            hit = find(node.get_child_at_index(i), wanted, depth + 1)
            if hit is not None:
                return hit
    except GLib.Error:
        # A node of a web process that just ended.
        return None
    return None


def text_of(node):
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except GLib.Error:
        return None


def seen_of(node):
    """What an assistive technology is told about the node."""
    try:
        return {
            "text": text_of(node),
            "name": node.get_name(),
            "role": node.get_role_name(),
            "states": sorted(s.value_nick for s in node.get_state_set().get_states()),
            "attrs": dict(node.get_attributes() or {}),
        }
    except GLib.Error:
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("id")
    parser.add_argument("--match", default="")
    parser.add_argument("--attr", default=None)
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()
    Atspi.init()
    pattern = re.compile(args.match)
    state = {"seen": {"text": None}, "pending": False, "found": False}

    def look():
        state["pending"] = False
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or app.get_name() != args.app:
                    continue
            except GLib.Error:
                continue
            node = find(app, args.id)
            seen = seen_of(node) if node is not None else None
            if seen is not None:
                state["seen"] = seen
                value = seen["attrs"].get(args.attr) if args.attr else seen["text"]
                # Without a pattern the element is enough, text or none (a button has none).
                hit = bool(pattern.search(value)) if value is not None else not args.match
                if hit:
                    state["found"] = True
                    Atspi.event_quit()
        return False

    def on_event(_event):
        # Events come in bursts while a page loads: one look per burst.
        if not state["pending"]:
            state["pending"] = True
            GLib.idle_add(look)

    def give_up():
        Atspi.event_quit()
        return False

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:children-changed", "object:text-changed", "object:property-change",
                 "object:state-changed", "document:load-complete"):
        listener.register(kind)
    # Listening first, then looking, so a change in between is not missed.
    GLib.idle_add(look)
    GLib.timeout_add(int(args.timeout * 1000), give_up)
    Atspi.event_main()
    print(json.dumps(state["seen"], ensure_ascii=False))
    return 0 if state["found"] else 1


if __name__ == "__main__":
    sys.exit(main())
