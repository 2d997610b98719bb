import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Address, Folder, Label, Message, MessageLabel, MessageSummary } from '../../../types/dedi';
import { defaultApiBaseUrl } from '../core/config';
import type { LabelApi } from './labelState';
import { ReadingPane, type ReadingPaneProps } from './ReadingPane';

// The frame is its own module with its own tests; here it only has to be there.
vi.mock('./MessageFrame', () => ({
  MessageFrame: ({ message }: { message: Message }) => (
    <div className="reading-frame-slot" data-testid="email-frame" data-uid={message.uid} />
  ),
}));

const printDocument = vi.fn<(html: string) => void>();
vi.mock('./print', () => ({
  printDocument: (html: string) => printDocument(html),
  waitForImages: () => undefined,
}));

function address(name: string, email: string): Address {
  return { name, address: email, display: name ? `${name} <${email}>` : email, displayShort: name || email };
}

function message(overrides: Partial<Message> = {}): Message {
  return {
    uid: 42,
    uuid: '00000000-0000-4000-8000-000000000042',
    folder: 'INBOX',
    subject: 'Quarterly report',
    from: address('Grace Hopper', 'grace@navy.test'),
    to: [address('Ada', 'ada@corvane.test')],
    cc: [],
    replyTo: [],
    date: '2026-03-04T10:05:00Z',
    isRead: true,
    isFlagged: false,
    hasAttachments: false,
    contentPreview: '',
    size: 100,
    htmlBody: '',
    plainBody: 'Hello',
    messageId: '<m@navy.test>',
    inReplyTo: '',
    attachments: [],
    details: {
      replyTo: [],
      reply: '',
      mailedBy: 'navy.test',
      signedBy: '',
      security: { method: 'tls', encrypted: true },
    },
    ...overrides,
  };
}

const folders: Folder[] = [
  { name: 'INBOX', displayName: 'Inbox', role: 'inbox', messageCount: 3, unreadCount: 0, children: [] },
  { name: 'Bulk', displayName: 'Bulk', role: 'junk', messageCount: 0, unreadCount: 0, children: [] },
  { name: 'Projects', displayName: 'Projects', messageCount: 0, unreadCount: 0, children: [] },
];

const labels: Label[] = [
  { id: 1, name: 'Work', color: '#3b82f6' },
  { id: 2, name: 'Home', color: '#22c55e' },
];

function labelApi(applied: MessageLabel[] = []): LabelApi & { getMessageLabels: ReturnType<typeof vi.fn> } {
  return {
    getMessageLabels: vi.fn(async () => applied),
    addMessageLabel: vi.fn(async () => ({ success: true })),
    removeMessageLabel: vi.fn(async () => ({ success: true })),
  };
}

function props(overrides: Partial<ReadingPaneProps> = {}): ReadingPaneProps {
  return {
    message: message(),
    loading: false,
    folder: 'INBOX',
    user: { email: 'ada@corvane.test', warnExternalEmail: false },
    folders,
    labels,
    total: 10,
    selectedIndex: 2,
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
    labelApi: labelApi(),
    log: vi.fn(),
    ...overrides,
  };
}

async function renderPane(overrides: Partial<ReadingPaneProps> = {}) {
  const given = props(overrides);
  const view = render(<ReadingPane {...given} />);
  // Let the label read settle.
  await act(async () => {});
  return { ...view, props: given };
}

const toolbar = () => screen.getByRole('toolbar');

beforeEach(() => {
  printDocument.mockClear();
});

describe('ReadingPane display states', () => {
  it.each([
    ['no message', { message: null, loading: false }, 'Select an email'],
    ['an error record', { message: { error: true as const }, loading: false }, 'Could not load email'],
  ])('shows the state for %s', async (_name, given, title) => {
    const { container } = await renderPane(given);
    expect(screen.getByText(title)).toBeTruthy();
    expect(container.querySelector('.reading-toolbar')).toBeNull();
    expect(screen.queryByTestId('email-frame')).toBeNull();
  });

  it('shows the spinner while loading, even over the previous message', async () => {
    const { container } = await renderPane({ loading: true });
    expect(container.querySelector('.reading-loading')).not.toBeNull();
    expect(screen.queryByTestId('email-frame')).toBeNull();
  });

  it('shows the message: subject else the literal Untitled, toolbar and the frame', async () => {
    const { rerender, props: given } = await renderPane();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quarterly report');
    expect(screen.getByTestId('email-frame').dataset.uid).toBe('42');
    rerender(<ReadingPane {...given} message={message({ subject: '' })} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Untitled');
  });
});

describe('ReadingPane toolbar', () => {
  it.each([
    ['INBOX', 'Report spam'],
    ['Junk', 'Not spam'],
    ['spam', 'Not spam'],
    ['Bulk', 'Not spam'],
    ['Projects', 'Report spam'],
  ])('in the folder %s offers %s', async (folder, offered) => {
    const onMarkSpam = vi.fn();
    const onNotSpam = vi.fn();
    await renderPane({ folder, onMarkSpam, onNotSpam });
    const other = offered === 'Not spam' ? 'Report spam' : 'Not spam';
    expect(within(toolbar()).queryByRole('button', { name: other })).toBeNull();
    fireEvent.click(within(toolbar()).getByRole('button', { name: offered }));
    expect(offered === 'Not spam' ? onNotSpam : onMarkSpam).toHaveBeenCalledWith(42);
  });

  it('shows the position, empty when the message is not in the loaded list', async () => {
    const { container, rerender, props: given } = await renderPane({ selectedIndex: 2, total: 10 });
    const position = () => container.querySelector('.reading-toolbar__position')!.textContent;
    expect(position()).toBe('3 of 10');
    rerender(<ReadingPane {...given} selectedIndex={-1} />);
    expect(position()).toBe('');
  });

  it('wires the buttons to the callbacks with the uid', async () => {
    const { props: given } = await renderPane();
    const bar = within(toolbar());
    fireEvent.click(bar.getByRole('button', { name: 'Reply' }));
    fireEvent.click(bar.getByRole('button', { name: 'Delete' }));
    fireEvent.click(bar.getByRole('button', { name: 'Next' }));
    expect(given.onReply).toHaveBeenCalledTimes(1);
    expect(given.onDelete).toHaveBeenCalledWith(42);
    expect(given.onNavigate).toHaveBeenCalledWith('next');
    fireEvent.click(bar.getByRole('button', { name: 'Move' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Projects' }));
    expect(given.onMove).toHaveBeenCalledWith(42, 'Projects');
    expect(screen.queryByRole('menu', { name: 'Move to folder' })).toBeNull();
    fireEvent.click(bar.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Mark as unread' }));
    expect(given.onMarkRead).toHaveBeenCalledWith(42, false);
  });
});

describe('ReadingPane block sender', () => {
  it('asks first, stays open and uncancellable while busy, and closes after a failure too', async () => {
    let finish!: (error?: unknown) => void;
    const onBlockSender = vi.fn(
      () =>
        new Promise<void>((resolve, reject) => {
          finish = (error) => (error ? reject(error) : resolve());
        }),
    );
    await renderPane({ onBlockSender });
    fireEvent.click(within(toolbar()).getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Block sender' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Block grace@navy.test? Their future messages will skip your inbox.')).toBeTruthy();

    fireEvent.click(within(dialog).getByRole('button', { name: /Block sender/ }));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(onBlockSender).toHaveBeenCalledWith('grace@navy.test');
    expect(screen.getByRole('dialog').getAttribute('aria-busy')).toBe('true');

    // Neither Escape, nor the backdrop, nor Cancel, nor a second confirm does anything while busy.
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('confirm-modal-backdrop'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: /Block sender/ }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(onBlockSender).toHaveBeenCalledTimes(1);

    await act(async () => finish(new Error('refused')));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ReadingPane popovers and Escape', () => {
  it('Escape closes exactly one popover, move menu first, and nothing else hears it', async () => {
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    try {
      await renderPane();
      fireEvent.click(screen.getByRole('button', { name: 'Add label' }));
      fireEvent.click(within(toolbar()).getByRole('button', { name: 'Move' }));
      expect(screen.getByRole('menu', { name: 'Move to folder' })).toBeTruthy();
      expect(screen.getByRole('menu', { name: 'Label as' })).toBeTruthy();

      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.queryByRole('menu', { name: 'Move to folder' })).toBeNull();
      expect(screen.getByRole('menu', { name: 'Label as' })).toBeTruthy();
      expect(outside).not.toHaveBeenCalled();

      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.queryByRole('menu', { name: 'Label as' })).toBeNull();

      // With nothing open, Escape belongs to the rest of the page (closing the message).
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(outside).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', outside);
    }
  });

  it('shows the sender details with their fallbacks', async () => {
    await renderPane({
      message: message({
        subject: '',
        details: {
          replyTo: [address('', 'replies@navy.test')],
          reply: '',
          mailedBy: '',
          signedBy: '',
          security: { method: '', encrypted: false },
        },
      }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Show sender details' }));
    const rows = Object.fromEntries(
      [...screen.getByRole('dialog', { name: 'Sender details' }).querySelectorAll('.sender-details__row')].map(
        (row) => [row.querySelector('dt')!.textContent, row.querySelector('dd')!.textContent],
      ),
    );
    expect(rows).toMatchObject({
      From: 'Grace Hopper <grace@navy.test>',
      'Reply-to': 'replies@navy.test',
      Reply: 'replies@navy.test',
      Subject: 'Untitled',
      'Mailed by': 'Unknown',
      'Signed by': 'Not signed',
      Security: 'Not encrypted',
    });
  });
});

describe('ReadingPane labels', () => {
  it('lists the labels with the applied one marked, and says so when there are none', async () => {
    const api = labelApi([{ id: 9, label: labels[0]! }]);
    const { container, rerender, props: given } = await renderPane({ labelApi: api });
    expect(api.getMessageLabels).toHaveBeenCalledWith('INBOX', 42);
    const chip = container.querySelector<HTMLElement>('.label-chip')!;
    expect(chip.textContent).toContain('Work');
    expect(chip.style.getPropertyValue('--label-color')).toBe('#3b82f6');

    fireEvent.click(screen.getByRole('button', { name: 'Add label' }));
    const items = [...container.querySelectorAll('.menu-item--label')];
    expect(items.map((item) => [item.textContent, item.classList.contains('is-applied')])).toEqual([
      ['Work', true],
      ['Home', false],
    ]);

    rerender(<ReadingPane {...given} labels={[]} />);
    expect(screen.getByText('No labels yet. Create some in Settings.')).toBeTruthy();
  });

  it('closes the labels popover and reads the labels again when another message opens', async () => {
    const api = labelApi();
    const { rerender, props: given } = await renderPane({ labelApi: api });
    fireEvent.click(screen.getByRole('button', { name: 'Add label' }));
    expect(screen.getByRole('menu', { name: 'Label as' })).toBeTruthy();
    rerender(<ReadingPane {...given} message={message({ uid: 43, folder: 'Projects' })} />);
    await act(async () => {});
    expect(screen.queryByRole('menu', { name: 'Label as' })).toBeNull();
    expect(api.getMessageLabels).toHaveBeenLastCalledWith('Projects', 43);
  });
});

describe('ReadingPane external sender banner', () => {
  it.each([
    ['warned, other domain', { email: 'ada@corvane.test', warnExternalEmail: true }, 'grace@navy.test', true],
    ['warned, same domain', { email: 'ada@corvane.test', warnExternalEmail: true }, 'bob@corvane.test', false],
    ['not warned', { email: 'ada@corvane.test', warnExternalEmail: false }, 'grace@navy.test', false],
    ['sender without @', { email: 'ada@corvane.test', warnExternalEmail: true }, 'mailer-daemon', false],
  ])('%s', async (_name, user, sender, shown) => {
    const { container } = await renderPane({ user, message: message({ from: address('X', sender) }) });
    const banner = container.querySelector('.reading-external');
    expect(banner !== null).toBe(shown);
    if (banner) {
      expect(banner.getAttribute('role')).toBe('status');
      expect(banner.textContent).toContain('came from outside corvane.test.');
    }
  });
});

describe('ReadingPane thread', () => {
  const entry = (uid: number, overrides: Partial<MessageSummary> = {}) => ({
    uid,
    folder: 'INBOX',
    from: address(`Sender ${uid}`, `s${uid}@navy.test`),
    date: '2026-03-01T09:00:00Z',
    subject: `Re: ${uid}`,
    contentPreview: `Preview ${uid}`,
    ...overrides,
  });

  it('shows no thread section for a conversation of one message', async () => {
    const { container } = await renderPane({ threadMessages: [] });
    expect(container.querySelector('.reading-thread')).toBeNull();
  });

  it('counts every message and lists the others, each opening to its preview', async () => {
    const { container } = await renderPane({
      threadMessages: [entry(40), entry(41, { contentPreview: '' }), entry(42)],
    });
    expect(screen.getByText('3 messages in this thread')).toBeTruthy();
    const rows = container.querySelectorAll('.thread-row');
    expect(rows).toHaveLength(2);
    const second = within(rows[1] as HTMLElement).getByRole('button');
    fireEvent.click(second);
    expect(second.getAttribute('aria-expanded')).toBe('true');
    expect(rows[1]!.textContent).toContain('Re: 41');
    expect(screen.queryByText('Preview 40')).toBeNull();
    fireEvent.click(second);
    expect(second.getAttribute('aria-expanded')).toBe('false');
  });
});

describe('ReadingPane attachments', () => {
  const attachment = (partId: string, overrides: Partial<Message['attachments'][number]> = {}) => ({
    partId,
    filename: `file-${partId}.pdf`,
    contentType: 'application/pdf',
    size: 2048,
    isImage: false,
    url: '',
    ...overrides,
  });

  // Without an address of its own, an attachment comes from the service's attachment path (no
  // account is stored here, so the service is the default one), never from the page's origin.
  const servicePath = (partId: string, folder: string) =>
    `${defaultApiBaseUrl}/api/dedi/attachment/42/${partId}?folder=${folder}`;

  it('titles one and many, and links the address given else the service path with the list folder', async () => {
    const {
      container,
      rerender,
      props: given,
    } = await renderPane({
      folder: 'Projects/Q1 & Q2',
      message: message({ attachments: [attachment('2')] }),
    });
    expect(screen.getByText('1 attachment')).toBeTruthy();
    const link = container.querySelector<HTMLAnchorElement>('.attachment-card__download')!;
    expect(link.getAttribute('href')).toBe(servicePath('2', 'Projects%2FQ1%20%26%20Q2'));
    expect(new URL(link.href).origin).not.toBe(window.location.origin);
    expect(link.getAttribute('download')).toBe('file-2.pdf');

    rerender(
      <ReadingPane
        {...given}
        message={message({
          attachments: [attachment('2', { url: 'https://files.corvane.test/a?sig=1' }), attachment('3')],
        })}
      />,
    );
    expect(screen.getByText('2 attachments')).toBeTruthy();
    const hrefs = [...container.querySelectorAll('.attachment-card__download')].map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['https://files.corvane.test/a?sig=1', servicePath('3', 'Projects%2FQ1%20%26%20Q2')]);
  });

  it('Download all clicks a download link per attachment', async () => {
    const clicked: string[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(`${this.getAttribute('href')} ${this.download}`);
    });
    try {
      await renderPane({ message: message({ attachments: [attachment('2'), attachment('3')] }) });
      fireEvent.click(screen.getByRole('button', { name: 'Download all' }));
      expect(clicked).toEqual([`${servicePath('2', 'INBOX')} file-2.pdf`, `${servicePath('3', 'INBOX')} file-3.pdf`]);
    } finally {
      click.mockRestore();
    }
  });

  it('previews an image and closes on Escape, the backdrop and the button, not on the image', async () => {
    await renderPane({
      message: message({ attachments: [attachment('4', { filename: 'cat.png', isImage: true })] }),
    });
    const open = () => fireEvent.click(screen.getByRole('button', { name: 'Preview cat.png' }));
    const preview = () => document.querySelector('.img-preview');

    open();
    fireEvent.click(preview()!.querySelector('img')!);
    expect(preview()).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(preview()).toBeNull();

    open();
    fireEvent.click(preview()!);
    expect(preview()).toBeNull();

    open();
    fireEvent.click(screen.getByRole('button', { name: 'Close preview' }));
    expect(preview()).toBeNull();
  });
});

describe('ReadingPane printing', () => {
  it('prints the message through the print module', async () => {
    await renderPane({ message: message({ subject: 'Plans <b>' }) });
    fireEvent.click(within(toolbar()).getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Print email' }));
    expect(printDocument).toHaveBeenCalledTimes(1);
    expect(printDocument.mock.calls[0]![0]).toContain('<h1>Plans &lt;b&gt;</h1>');
  });
});
