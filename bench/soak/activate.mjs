// Showing the window the way a second start of the program does: GApplication's single-instance
// handling sends org.gtk.Application.Activate to the running program, which shows its window. An
// automation run is a separate instance that does not own the application's name (a second start
// would become a program of its own), but it exports the same interface on its own bus connection;
// the call goes there.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

function gdbus(desktop, args) {
  return run('gdbus', args, { env: desktop.env, timeout: 10_000 }).then((r) => r.stdout);
}

const busCall = (desktop, method, ...args) =>
  gdbus(desktop, [
    'call',
    '--session',
    '--dest',
    'org.freedesktop.DBus',
    '--object-path',
    '/org/freedesktop/DBus',
    '--method',
    `org.freedesktop.DBus.${method}`,
    ...args,
  ]);

export const applicationPath = (appId) => '/' + appId.replaceAll('.', '/');

// The bus connection of process `pid` that exports the application interface, or null.
export async function applicationConnection(desktop, pid, appId = 'dev.velmora.Dedi') {
  const names = (await busCall(desktop, 'ListNames')).match(/:\d+\.\d+/g) ?? [];
  for (const name of names) {
    const owner = await busCall(desktop, 'GetConnectionUnixProcessID', name).catch(() => '');
    if (Number(/\d+(?=,\))/.exec(owner)?.[0]) !== pid) continue;
    const shape = await gdbus(desktop, [
      'introspect',
      '--session',
      '--dest',
      name,
      '--object-path',
      applicationPath(appId),
    ]).catch(() => '');
    if (shape.includes('interface org.gtk.Application ')) return name;
  }
  return null;
}

// What a second start asks of the running program.
export async function activate(desktop, connection, appId = 'dev.velmora.Dedi') {
  await gdbus(desktop, [
    'call',
    '--session',
    '--dest',
    connection,
    '--object-path',
    applicationPath(appId),
    '--method',
    'org.gtk.Application.Activate',
    '{}',
  ]);
}
