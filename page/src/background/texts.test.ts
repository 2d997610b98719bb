import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { currentLocale, setLocale } from '../core/locale';
import { FakeShell } from '../shell/fakeShell';
import { backgroundTexts, sendBackgroundTexts } from './texts';

beforeEach(() => {
  window.__APP_CONFIG__ = { projectName: 'Corvane' };
});

afterEach(async () => {
  FakeShell.uninstall();
  vi.restoreAllMocks();
  await setLocale('en');
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the shell's texts for its life in the background", () => {
  it('are in the page language, with the total left for the shell to fill', async () => {
    expect(backgroundTexts()).toMatchObject({
      showWindow: 'Show Corvane',
      checkMail: 'Check for new mail',
      quit: 'Quit',
      unread: '{count} unread',
      noUnread: 'No unread mail',
      noteTitle: 'Corvane is still running',
    });
    expect(backgroundTexts().noteBody).toContain('Ctrl+Q');
    await setLocale('ru');
    expect(currentLocale()).toBe('ru');
    expect(backgroundTexts()).toMatchObject({
      showWindow: 'Показать Corvane',
      quit: 'Выход',
      unread: 'Непрочитанных: {count}',
      noteTitle: 'Corvane продолжает работать',
    });
  });

  it('reach the shell, and without one only a debug line is written', async () => {
    const shell = new FakeShell().install();
    sendBackgroundTexts();
    await settle();
    expect(shell.commandCalls('plugin:background|set_texts')).toEqual([{ texts: backgroundTexts() }]);

    FakeShell.uninstall();
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    sendBackgroundTexts();
    await settle();
    expect(debug.mock.calls).toEqual([
      ['velmora: the background texts could not be sent: The command channel is not available'],
    ]);
  });
});
