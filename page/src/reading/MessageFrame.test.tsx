import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { setThemePreference } from '../core/theme';
import { FakeShell } from '../shell/fakeShell';
import { settle } from '../testing/session';
import { MessageFrame } from './MessageFrame';
import { FRAME_HOVER_TYPE, FRAME_MESSAGE_TYPE } from './frameDocument';

const newsletter = { subject: 'News', htmlBody: '<p style="color:#333">Hello</p>', plainBody: '' };

function frameOf(container: HTMLElement): HTMLIFrameElement {
  const frame = container.querySelector('.reading-frame-slot > iframe.email-frame');
  if (!(frame instanceof HTMLIFrameElement)) throw new Error('no frame');
  return frame;
}

function frameIdOf(frame: HTMLIFrameElement): string {
  return /data-frame-id="([^"]+)"/.exec(frame.getAttribute('srcdoc') ?? '')?.[1] ?? '';
}

// The link check loads on first use; loaded here, it answers within a settle().
beforeAll(async () => {
  await import('./linkCheck');
});

describe('MessageFrame', () => {
  it('renders the sandboxed frame with the body, the title and the palette background', () => {
    const { container, getByTestId } = render(<MessageFrame message={newsletter} theme="light" />);
    const frame = frameOf(container);
    expect(getByTestId('email-frame')).toBe(frame);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-popups allow-popups-to-escape-sandbox');
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(frame.title).toBe('News');
    expect(frame.style.background).toMatch(/#ffffff|rgb\(255, 255, 255\)/);
    expect(frame.getAttribute('srcdoc')).toContain('<p style="color:#333">Hello</p>');
    expect(frame.getAttribute('srcdoc')).toContain(`src="${window.location.origin}/email-frame.js"`);
    expect(frameIdOf(frame)).toMatch(/^emf-/);
  });

  it('titles a message without a subject "Email content"', () => {
    const { container } = render(<MessageFrame message={{ subject: '', plainBody: 'x' }} />);
    expect(frameOf(container).title).toBe('Email content');
  });

  it('leaves the frame alone on re-renders and reloads it for a new theme, keeping its id', () => {
    const { container, rerender } = render(<MessageFrame message={newsletter} />);
    const frame = frameOf(container);
    const id = frameIdOf(frame);
    // Every write of the document; a write reloads the frame.
    const observer = new MutationObserver(() => {});
    observer.observe(frame, { attributes: true, attributeFilter: ['srcdoc'], attributeOldValue: true });
    const writes = () => observer.takeRecords().map(() => frame.getAttribute('srcdoc') ?? '');

    rerender(<MessageFrame message={{ ...newsletter }} />);
    rerender(<MessageFrame message={{ ...newsletter, subject: 'News again' }} />);
    expect(writes()).toEqual([]);

    act(() => setThemePreference('dark', { syncApi: false }));
    const after = writes();
    observer.disconnect();
    expect(frameOf(container)).toBe(frame);
    expect(after).toHaveLength(1);
    expect(after[0]).toContain('color-scheme" content="dark"');
    expect(after[0]).toContain('<p style="color: inherit">Hello</p>');
    expect(frameIdOf(frame)).toBe(id);
  });

  it('opens only what its own frame asks for, with a scheme the page accepts', async () => {
    const shell = new FakeShell().install();
    const { container, unmount } = render(<MessageFrame message={newsletter} />);
    const frame = frameOf(container);
    const id = frameIdOf(frame);
    const own = frame.contentWindow;
    const post = (data: unknown, source: Window | null = own) =>
      window.dispatchEvent(new MessageEvent('message', { data, source }));

    const ignored: [string, unknown, Window | null][] = [
      ['another frame id', { type: FRAME_MESSAGE_TYPE, url: 'https://a.test/', frameId: 'emf-other' }, own],
      ['another type', { type: 'open', url: 'https://a.test/', frameId: id }, own],
      ['the page itself as sender', { type: FRAME_MESSAGE_TYPE, url: 'https://a.test/', frameId: id }, window],
      ['no sender', { type: FRAME_MESSAGE_TYPE, url: 'https://a.test/', frameId: id }, null],
      ['a url that is not text', { type: FRAME_MESSAGE_TYPE, url: ['https://a.test/'], frameId: id }, own],
      ['a script url', { type: FRAME_MESSAGE_TYPE, url: 'javascript:alert(1)', frameId: id }, own],
      ['a tel url', { type: FRAME_MESSAGE_TYPE, url: 'tel:123', frameId: id }, own],
      ['not an object', 'https://a.test/', own],
    ];
    for (const [, data, source] of ignored) post(data, source);
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([]);

    post({ type: FRAME_MESSAGE_TYPE, url: 'https://a.test/x', frameId: id });
    post({ type: FRAME_MESSAGE_TYPE, url: 'mailto:ann@a.test', frameId: id });
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toEqual([
      { url: 'https://a.test/x' },
      { url: 'mailto:ann@a.test' },
    ]);

    // Without a user action behind it (the click that activates the frame and its page), its own
    // frame asks in vain.
    const activation = { isActive: false };
    Object.defineProperty(navigator, 'userActivation', { value: activation, configurable: true });
    try {
      post({ type: FRAME_MESSAGE_TYPE, url: 'https://a.test/no-click', frameId: id });
      await settle();
      expect(shell.commandCalls('plugin:opener|open_url')).toHaveLength(2);
      activation.isActive = true;
      post({ type: FRAME_MESSAGE_TYPE, url: 'https://a.test/clicked', frameId: id });
      await settle();
      expect(shell.commandCalls('plugin:opener|open_url')).toHaveLength(3);
    } finally {
      Reflect.deleteProperty(navigator, 'userActivation');
    }

    // Its own window, once the frame is gone, asks in vain.
    unmount();
    post({ type: FRAME_MESSAGE_TYPE, url: 'https://a.test/late', frameId: id }, own);
    await settle();
    expect(shell.commandCalls('plugin:opener|open_url')).toHaveLength(3);
  });

  it('shows where the link under the pointer goes, told only by its own frame', async () => {
    const { container } = render(<MessageFrame message={newsletter} />);
    const frame = frameOf(container);
    const id = frameIdOf(frame);
    const status = () => screen.getByTestId('link-status');
    const post = (url: unknown, source: Window | null = frame.contentWindow, frameId = id) =>
      act(() => {
        window.dispatchEvent(new MessageEvent('message', { data: { type: FRAME_HOVER_TYPE, url, frameId }, source }));
      });

    post('https://bank.example.com/login?next=1');
    expect(status().querySelector('strong')?.textContent).toBe('https://bank.example.com');
    expect(status().textContent).toBe('https://bank.example.com/login?next=1');
    post('https://evil.example.net/', window);
    post('https://evil.example.net/', frame.contentWindow, 'emf-other');
    expect(status().textContent).toBe('https://bank.example.com/login?next=1');
    post('');
    expect(status().textContent).toBe('');
  });

  it('asks before a link whose text names another site opens, with Cancel as the first answer', async () => {
    const shell = new FakeShell().install();
    const { container } = render(<MessageFrame message={newsletter} />);
    const frame = frameOf(container);
    const id = frameIdOf(frame);
    const click = async (url: string, text: string) => {
      window.dispatchEvent(
        new MessageEvent('message', {
          data: { type: FRAME_MESSAGE_TYPE, url, text, frameId: id },
          source: frame.contentWindow,
        }),
      );
      await act(async () => settle());
    };
    const opened = () => shell.commandCalls('plugin:opener|open_url').map((call) => (call as { url: string }).url);

    await click('https://bank.example.com/login', 'Sign in to your bank');
    expect(opened()).toEqual(['https://bank.example.com/login']);

    await click('https://evil.example.net/login', 'https://bank.example.com');
    const dialog = screen.getByRole('dialog', { name: 'Check where this link goes' });
    expect(dialog.textContent).toContain('The link reads https://bank.example.com, but it goes to another site.');
    expect(screen.getByTestId('link-destination').textContent).toBe('https://evil.example.net/login');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(opened()).toHaveLength(1);

    // A user name in front of the host: asked about, and opened without it.
    await click('https://bank.example.com@evil.example.net/pay', 'Pay now');
    expect(screen.getByTestId('link-destination').textContent).toBe('https://evil.example.net/pay');
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await act(async () => settle());
    expect(opened()).toEqual(['https://bank.example.com/login', 'https://evil.example.net/pay']);
  });
});
