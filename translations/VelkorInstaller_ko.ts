<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko">
<context>
    <name>Velkor</name>
    <message>
        <source>Velkor Installer</source>
        <translation>Velkor 설치 프로그램</translation>
    </message>
    <message>
        <source>Velkor installation in progress</source>
        <translation>Velkor 설치 중</translation>
    </message>
    <message>
        <source>Velkor installation successful</source>
        <translation>Velkor 설치 완료</translation>
    </message>
    <message>
        <source>Velkor installation failed</source>
        <translation>Velkor 설치 실패</translation>
    </message>
    <message>
        <source>Install the VelkorAgent</source>
        <translation>VelkorAgent 설치 중</translation>
    </message>
    <message>
        <source>Install the VelkorViewer</source>
        <translation>VelkorViewer 설치 중</translation>
    </message>
    <message>
        <source>Installed in the /Applications/Velkor Directory</source>
        <translation>%1 폴더에 설치되었습니다</translation>
    </message>
    <message>
        <source>The installer does not contain %1</source>
        <translation>설치 프로그램에 %1이(가) 들어 있지 않습니다</translation>
    </message>
    <message>
        <source>The folder %1 could not be created</source>
        <translation>%1 폴더를 만들 수 없습니다</translation>
    </message>
    <message>
        <source>The old %1 could not be removed</source>
        <translation>이전 %1을(를) 삭제할 수 없습니다</translation>
    </message>
    <message>
        <source>%1 could not be copied</source>
        <translation>%1을(를) 복사할 수 없습니다</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written to</source>
        <translation>%1 폴더에 쓸 수 없습니다</translation>
    </message>
    <message>
        <source>Velkor cannot be installed in %1: its path holds a blank or a special character</source>
        <translation>%1 폴더에는 Velkor를 설치할 수 없습니다: 경로에 공백이나 특수 문자가 있습니다</translation>
    </message>
    <message>
        <source>Another Velkor installation is in progress</source>
        <translation>다른 Velkor 설치가 진행 중입니다</translation>
    </message>
    <message>
        <source>VelkorViewer could not be registered for its launch URLs</source>
        <translation>VelkorViewer를 실행 URL의 처리 프로그램으로 등록할 수 없습니다</translation>
    </message>
    <message>
        <source>The installation stops after the current step</source>
        <translation>현재 단계가 끝나면 설치를 중지합니다</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message>
        <source>Do you want to move the 'Velkor' Installer to the Trash?</source>
        <translation>'Velkor' 설치 프로그램을 휴지통으로 이동하시겠습니까?</translation>
    </message>
    <message>
        <source>If you want to keep the downloaded installer,
please press the 'Stay' button

Run /Applications/Velkor/VelkorAgent.app</source>
        <translation>다운로드한 설치 프로그램을 보관하려면
'유지' 버튼을 누르십시오

%1 실행</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>휴지통으로 이동</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>유지</translation>
    </message>
</context>
</TS>
