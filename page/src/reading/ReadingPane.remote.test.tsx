// The reading pane with its real frame: what a message's remote content does before and after the
// reader allows it, on screen and in print.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Address, Message } from '../../../types/dedi';
import { storeSession } from '../session/accounts';
import type { LabelApi } from './labelState';
import { ReadingPane, type ReadingPaneProps } from './ReadingPane';
import { setLoadRemoteImages, trustedSenders } from './remoteContent';

const printDocument = vi.fn<(html: string) => void>();
vi.mock('./print', () => ({
  printDocument: (html: string) => printDocument(html),
  waitForImages: () => undefined,
}));

function address(name: string, email: string): Address {
  return { name, address: email, display: `${name} <${email}>`, displayShort: name };
}

const BODY =
  '<p>Sale</p><img src="https://t.example/a.png" alt="A">' +
  '<div style="background:url(https://t.example/b.png)">x</div><img src="cid:logo.png@x" alt="logo">';

function message(overrides: Partial<Message> = {}): Message {
  return {
    uid: 42,
    uuid: '00000000-0000-4000-8000-000000000042',
    folder: 'INBOX',
    subject: 'Offers',
    from: address('Shop', 'news@shop.example'),
    to: [address('Ada', 'ada@corvane.test')],
    cc: [],
    replyTo: [],
    date: '2026-03-04T10:05:00Z',
    isRead: true,
    isFlagged: false,
    hasAttachments: true,
    contentPreview: '',
    size: 100,
    htmlBody: BODY,
    plainBody: '',
    messageId: '<m@shop.example>',
    inReplyTo: '',
    attachments: [
      {
        partId: '2',
        filename: 'logo.png',
        contentType: 'image/png',
        size: 10,
        isImage: true,
        url: 'https://mail.corvane.test/a/2',
      },
    ],
    details: { replyTo: [], reply: '', mailedBy: '', signedBy: '', security: { method: 'tls', encrypted: true } },
    ...overrides,
  };
}

const labelApi: LabelApi = {
  getMessageLabels: async () => [],
  addMessageLabel: async () => ({ success: true }),
  removeMessageLabel: async () => ({ success: true }),
};

function props(overrides: Partial<ReadingPaneProps> = {}): ReadingPaneProps {
  return {
    message: message(),
    loading: false,
    folder: 'INBOX',
    user: { email: 'ada@corvane.test', warnExternalEmail: false },
    folders: [
      { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 1, unreadCount: 0, children: [] },
      { name: 'Gesendet', displayName: 'Sent', role: 'sent', messageCount: 1, unreadCount: 0, children: [] },
    ],
    labels: [],
    total: 1,
    selectedIndex: 0,
    threadMessages: [],
    onDelete: vi.fn(),
    onMove: vi.fn(),
    onMarkSpam: vi.fn(),
    onNotSpam: vi.fn(),
    onMarkRead: vi.fn(),
    onBlockSender: vi.fn(async () => undefined),
    onToggleStar: vi.fn(),
    onReply: vi.fn(),
    onReplyAll: vi.fn(),
    onForward: vi.fn(),
    onLabelsChanged: vi.fn(),
    onNavigate: vi.fn(),
    labelApi,
    log: vi.fn(),
    ...overrides,
  };
}

const srcdoc = () => document.querySelector('iframe.email-frame')?.getAttribute('srcdoc') ?? '';
const bar = () => document.querySelector('.remote-bar');

function printed(): string {
  fireEvent.click(within(screen.getByRole('toolbar')).getByRole('button', { name: 'More' }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Print email' }));
  return printDocument.mock.calls.at(-1)?.[0] ?? '';
}

beforeEach(() => {
  printDocument.mockClear();
  storeSession('tok', { accountId: 'acc-ada', email: 'ada@corvane.test' });
});

describe('remote content in the reading pane', () => {
  it('holds it back with a bar, shows it for the open message only, and prints by the same rule', async () => {
    const view = render(<ReadingPane {...props()} />);
    await act(async () => {});
    expect(bar()?.textContent).toContain('2 remote images were held back to protect your privacy.');
    expect(srcdoc()).not.toContain('t.example');
    // The inline image is the message's own: it shows from the mail service, by its exact address.
    expect(srcdoc()).toContain('src="https://mail.corvane.test/a/2"');
    expect(srcdoc()).toMatch(/img-src data: blob: cid: https:\/\/mail\.corvane\.test\/a\/2;/);
    expect(printed()).not.toContain('t.example');

    fireEvent.click(screen.getByRole('button', { name: 'Show images' }));
    expect(bar()).toBeNull();
    expect(srcdoc()).toContain('src="https://t.example/a.png"');
    expect(srcdoc()).toMatch(/img-src data: blob: cid: https:/);
    expect(printed()).toContain('https://t.example/a.png');

    // Another message, then this one again: closed, it holds back again.
    view.rerender(<ReadingPane {...props({ message: message({ uid: 43 }) })} />);
    expect(bar()).not.toBeNull();
    view.rerender(<ReadingPane {...props()} />);
    expect(bar()).not.toBeNull();
    expect(srcdoc()).not.toContain('t.example');
    expect(trustedSenders()).toEqual([]);
  });

  it('always shows images from a sender the reader trusts, in this account, for every message of theirs', async () => {
    const view = render(<ReadingPane {...props()} />);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Always show images from news@shop.example' }));
    expect(trustedSenders('acc-ada')).toEqual(['news@shop.example']);
    expect(bar()).toBeNull();
    expect(srcdoc()).toContain('https://t.example/a.png');
    view.rerender(<ReadingPane {...props({ message: message({ uid: 44 }) })} />);
    expect(bar()).toBeNull();
    view.rerender(
      <ReadingPane {...props({ message: message({ uid: 45, from: address('Other', 'promo@other.example') }) })} />,
    );
    expect(bar()).not.toBeNull();
  });

  it('shows mail the user wrote as it is, and everything once the switch is on', async () => {
    const view = render(<ReadingPane {...props({ folder: 'Gesendet', message: message({ folder: 'Gesendet' }) })} />);
    await act(async () => {});
    expect(bar()).toBeNull();
    expect(srcdoc()).toContain('https://t.example/a.png');
    view.rerender(<ReadingPane {...props()} />);
    expect(bar()).not.toBeNull();
    act(() => setLoadRemoteImages(true));
    expect(bar()).toBeNull();
    expect(srcdoc()).toContain('https://t.example/a.png');
  });

  it('offers only "Show images" for a sender without an address', async () => {
    render(
      <ReadingPane
        {...props({ message: message({ from: { name: 'Shop', address: '', display: 'Shop', displayShort: 'Shop' } }) })}
      />,
    );
    await act(async () => {});
    expect(
      within(bar() as HTMLElement)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Show images']);
  });
});
