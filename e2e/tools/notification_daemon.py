#!/usr/bin/python3
"""A stand-in desktop notification server for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus and appends one JSON line per
notification ({"app", "title", "body"}) to the file named on the command line.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'


class Notifications(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, PATH)
        self.log_path = log_path
        self.next_id = 1

    @dbus.service.method(BUS_NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        with open(self.log_path, 'a', encoding='utf-8') as log:
            log.write(json.dumps({'app': str(app_name), 'title': str(summary), 'body': str(body)}) + '\n')
        self.next_id += 1
        return self.next_id - 1

    @dbus.service.method(BUS_NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return ['body']

    @dbus.service.method(BUS_NAME, in_signature='u', out_signature='')
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(BUS_NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('zorv-e2e', 'zorv', '1.0', '1.2')


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    service = Notifications(bus, sys.argv[1])
    print('ready', flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == '__main__':
    main()
