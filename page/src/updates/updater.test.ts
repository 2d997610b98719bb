import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { readCMakeSettings } from '../../build/deployment';
import { setLocale } from '../core/locale';
import { FakeShell, deferred } from '../shell/fakeShell';
import {
  checkForUpdate,
  describeUpdateError,
  installUpdate,
  PAGE_VERSION,
  updateHost,
  type DownloadEvent,
  type UpdateOffer,
} from './updater';

// A small Russian table: the updater's texts with values, and one plain key.
vi.mock('../../i18n/ru.json', () => ({
  default: {
    'The update server answered with status {status}': 'Сервер обновлений ответил кодом {status}',
    'The update could not be downloaded: {detail}': 'Не удалось скачать обновление: {detail}',
    'Version {version} is available, but {path} cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.':
      'Доступна версия {version}, но {path} не может быть заменён этим пользователем. Обновите программу тем же способом, каким она была установлена.',
    'The update is already being downloaded or installed': 'Обновление уже скачивается или устанавливается',
    'The update server offers version {version}, but its signature is for version {signed}; it is not installed':
      'Сервер обновлений предлагает версию {version}, но её подпись выдана для версии {signed}; она не будет установлена',
    'This copy was installed by the package manager. Update it the way it was installed.':
      'Эта копия установлена менеджером пакетов. Обновите её тем же способом, каким она была установлена.',
    'Could not install the update. Try again from Settings → Advanced.':
      'Не удалось установить обновление. Попробуйте ещё раз в Настройки → Дополнительно.',
  },
}));

const OFFER: UpdateOffer = {
  available: true,
  currentVersion: '1.0.4',
  version: '1.0.5',
  date: '2026-12-01T10:00:00Z',
  body: 'Faster search.',
  rawJson: { version: '1.0.5' },
  rid: 7,
  canInstall: true,
  cannotInstall: null,
};

describe('the page version', () => {
  it('is the packaged program version', () => {
    const identity = readCMakeSettings(readFileSync(join(__dirname, '../../../config/identity.cmake'), 'utf8'));
    expect(identity.get('VELMORA_VERSION')).toEqual([PAGE_VERSION]);
  });
});

describe('checkForUpdate', () => {
  it.each<[string, () => unknown, unknown]>([
    ['no update (null)', () => null, { status: 'up-to-date' }],
    ['an offer', () => ({ ...OFFER }), { status: 'available', offer: OFFER }],
    [
      'an offer without notes or date',
      () => ({ ...OFFER, body: '', date: null }),
      { status: 'available', offer: { ...OFFER, body: '', date: null } },
    ],
    [
      'an offer this copy cannot install',
      () => ({ ...OFFER, canInstall: false, cannotInstall: 'This copy was installed by the package manager.' }),
      {
        status: 'available',
        offer: { ...OFFER, canInstall: false, cannotInstall: 'This copy was installed by the package manager.' },
      },
    ],
    [
      'a failure text',
      () => {
        throw 'The update server answered with status 503';
      },
      { status: 'error', message: 'The update server answered with status 503' },
    ],
  ])('%s', async (_what, answer, expected) => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|check', answer);
    expect(await checkForUpdate()).toEqual(expected);
    expect(shell.commandCalls('plugin:updater|check')).toEqual([{}]);
  });

  it('never throws, even without a shell', async () => {
    expect(await checkForUpdate()).toEqual({ status: 'error', message: 'The command channel is not available' });
  });
});

describe('installUpdate', () => {
  it('reports the download on its own channel, stops listening when done, then restarts', async () => {
    const shell = new FakeShell().install();
    const done = deferred<null>();
    shell.onCommand('plugin:updater|download_and_install', () => done.promise);
    shell.onCommand('plugin:process|restart', () => null);
    const seen: DownloadEvent[] = [];
    const installing = installUpdate(OFFER, (event) => seen.push(event));
    await Promise.resolve();
    await Promise.resolve();

    const [args] = shell.commandCalls('plugin:updater|download_and_install');
    expect(args?.rid).toBe(7);
    expect(Number.isInteger(args?.onEvent) && (args?.onEvent as number) >= 0).toBe(true);
    const channel = `velmora://channel/${String(args?.onEvent)}`;
    expect(shell.listenerCount(channel)).toBe(1);
    shell.emit(channel, { event: 'Started', data: { contentLength: 10 } });
    shell.emit(channel, { event: 'Progress', data: { chunkLength: 10 } });
    shell.emit(channel, { event: 'Finished' });
    expect(shell.commandCalls('plugin:process|restart')).toEqual([]);

    done.resolve(null);
    await installing;
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished']);
    expect(shell.listenerCount(channel)).toBe(0);
    expect(shell.commandCalls('plugin:process|restart')).toEqual([{}]);
  });

  it('passes a failure on, restarts nothing and stops listening; each call has a fresh channel', async () => {
    const shell = new FakeShell().install();
    shell.onCommand('plugin:updater|download_and_install', () => {
      throw 'The update was not installed: its signature is not valid (bad key)';
    });
    shell.onCommand('plugin:process|restart', () => null);
    await expect(installUpdate(OFFER)).rejects.toThrow('its signature is not valid');
    await expect(installUpdate(OFFER)).rejects.toThrow();
    const channels = shell.commandCalls('plugin:updater|download_and_install').map((a) => a.onEvent);
    expect(new Set(channels).size).toBe(2);
    for (const id of channels) expect(shell.listenerCount(`velmora://channel/${String(id)}`)).toBe(0);
    expect(shell.commandCalls('plugin:process|restart')).toEqual([]);
  });
});

describe('the updater failures as the user reads them', () => {
  it.each<[unknown, string]>([
    [
      new Error('The update server could not be reached: connection refused'),
      'The update server could not be reached: connection refused',
    ],
    ['The update server answered with status 404', 'The update server answered with status 404'],
    [
      new Error(
        'Version 1.0.5 is available, but /usr/bin/velmora-dedi cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.',
      ),
      'Version 1.0.5 is available, but /usr/bin/velmora-dedi cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.',
    ],
    [new Error(''), 'Could not install the update. Try again from Settings → Advanced.'],
  ])('%s', (error, expected) => {
    expect(describeUpdateError(error, 'Could not install the update. Try again from Settings → Advanced.')).toBe(
      expected,
    );
  });
});

describe('the updater failures in Russian keep their values', () => {
  it.each<[unknown, string]>([
    ['The update server answered with status 503', 'Сервер обновлений ответил кодом 503'],
    [
      new Error('The update could not be downloaded: HTTP 500 from http://127.0.0.1:8796/x {y}'),
      'Не удалось скачать обновление: HTTP 500 from http://127.0.0.1:8796/x {y}',
    ],
    [
      'Version 1.0.5 is available, but /opt/Velmora Dedi/velmora-dedi cannot be replaced by this user (it was installed for the whole system, for example by the package manager). Update it the way it was installed.',
      'Доступна версия 1.0.5, но /opt/Velmora Dedi/velmora-dedi не может быть заменён этим пользователем. Обновите программу тем же способом, каким она была установлена.',
    ],
    ['The update is already being downloaded or installed', 'Обновление уже скачивается или устанавливается'],
    [
      'The update server offers version 99.0.0, but its signature is for version 1.0.3; it is not installed',
      'Сервер обновлений предлагает версию 99.0.0, но её подпись выдана для версии 1.0.3; она не будет установлена',
    ],
    [
      'This copy was installed by the package manager. Update it the way it was installed.',
      'Эта копия установлена менеджером пакетов. Обновите её тем же способом, каким она была установлена.',
    ],
    [null, 'Не удалось установить обновление. Попробуйте ещё раз в Настройки → Дополнительно.'],
  ])('%s', async (error, expected) => {
    window.__APP_CONFIG__ = { locales: 'en,ru' };
    await setLocale('ru');
    expect(describeUpdateError(error, 'Could not install the update. Try again from Settings → Advanced.')).toBe(
      expected,
    );
  });
});

describe('updateHost', () => {
  it.each([
    [{ updateEndpoint: 'https://releases.velmora.dev/corvane/latest.json' }, 'releases.velmora.dev'],
    [{ updateEndpoint: 'http://127.0.0.1:8796/corvane/latest.json' }, '127.0.0.1'],
    [{ updateEndpoint: 'not a url' }, 'releases.velmora.dev'],
    [{}, 'releases.velmora.dev'],
  ])('%j → %s', (config, host) => {
    window.__APP_CONFIG__ = config;
    expect(updateHost()).toBe(host);
  });
});
