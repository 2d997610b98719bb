import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Attachments } from './Attachments';

const files = [
  { partId: '2', filename: 'workshop-1.png', size: 3100, isImage: true, url: 'https://files.corvane.test/2?sig=a' },
  { partId: '3', filename: 'workshop-2.png', size: 4700, isImage: true, url: 'https://files.corvane.test/3?sig=b' },
  { partId: '4', filename: 'agenda.txt', size: 60, isImage: false, url: 'https://files.corvane.test/4?sig=c' },
];

describe('attachment cards', () => {
  it('keep the end of each name in view (the start gives way), the whole name in the tooltip', () => {
    const { container } = render(<Attachments attachments={files} uid={42} folder="INBOX" />);
    const names = [...container.querySelectorAll<HTMLElement>('.attachment-card__name')];
    expect(names.map((n) => n.title)).toEqual(['workshop-1.png', 'workshop-2.png', 'agenda.txt']);
    expect(names.map((n) => n.querySelector('.attachment-card__name-tail')?.textContent)).toEqual([
      'shop-1.png',
      'shop-2.png',
      'agenda.txt',
    ]);
    expect(names.map((n) => n.textContent)).toEqual(['workshop-1.png', 'workshop-2.png', 'agenda.txt']);
  });

  it('show a thumbnail of each image from its address, a document icon for the rest', () => {
    const { container } = render(<Attachments attachments={files} uid={42} folder="INBOX" />);
    const thumbs = [...container.querySelectorAll<HTMLImageElement>('.attachment-card__thumb img')];
    expect(thumbs.map((img) => img.getAttribute('src'))).toEqual([files[0]!.url, files[1]!.url]);
    expect(container.querySelectorAll('.attachment-card__icon')).toHaveLength(1);
  });
});
